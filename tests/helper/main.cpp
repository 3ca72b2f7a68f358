// The window's scan runs here too: a QApplication is made first.
#include "support/gui_test_main.h"
