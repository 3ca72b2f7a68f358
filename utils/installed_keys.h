#pragma once
// The keys the running program uses: the product installs what config/keys.json holds at
// start-up, the demo installs its demo keys, tests install their own.

#include "utils/keys.h"

namespace ondrel {

void install_keys(const Keys& keys);
// A copy of the installed keys (all empty until something is installed).
Keys installed_keys();

}  // namespace ondrel
