// Workers are Qt threads: this program needs a core application.
#include "support/core_test_main.h"
