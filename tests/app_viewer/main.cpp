// This program's widgets need a QApplication.
#include "support/gui_test_main.h"
