# The viewer of sealed logs and analysis archives, offscreen; main.cpp provides main() with a
# QApplication. Qt's test library types keys through the application, shortcuts included.
find_package(Qt5 REQUIRED COMPONENTS Test)
set(TEST_LIBS ondrel_gui ondrel_core ondrel_utils ondrel_record Qt5::Test)
