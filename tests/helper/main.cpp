// The drive commands wait for their workers' queued signals: a core application is made first.
#include "support/core_test_main.h"
