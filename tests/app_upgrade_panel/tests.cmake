# Upgrade panels on the emulated bay through the real workers; main.cpp provides a QApplication.
set(TEST_LIBS ondrel_gui ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)
