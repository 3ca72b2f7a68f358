# The main window on the emulated bay; main.cpp provides main() with a QApplication.
set(TEST_LIBS ondrel_gui ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)
