# The main window driven as a technician drives it, on a bay of eight drives with real workers;
# main.cpp provides a QApplication. Labelled so sanitizer scripts can pick the program out.
set(TEST_LIBS ondrel_gui ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)
set(TEST_LABELS e2e)
# The longest program by far (half a minute of the suite's minute): ctest starts it first.
set(TEST_COST 100)
