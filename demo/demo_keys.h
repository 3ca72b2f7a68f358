#pragma once
// Keys that exist only inside the emulated bay: the demo and the tests install them in the tool
// and give them to the virtual drives, so unlocks, packages and logs work end to end without
// any real secret.

#include "utils/keys.h"

namespace ondrel::emulator {

Keys demo_keys();

}  // namespace ondrel::emulator
