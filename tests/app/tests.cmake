# The shell resources need only the GUI library; main.cpp provides main() with a QApplication.
set(TEST_LIBS ondrel_gui)
