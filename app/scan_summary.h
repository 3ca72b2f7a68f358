#pragma once

#include "workflow/drive_scan.h"

#include <QString>

namespace ondrel {

// One line on what a scan found, for the status bar, for example
// "9 drives: 1 system, 6 user mode, 2 loader mode; 1 device not recognised (/dev/sg7)".
QString scan_summary(const ScannedDrives& drives);

// Why each left-out device was left out, one device per line (empty when none was): the main
// log is sealed, so this is where a technician reads it.
QString left_out_details(const ScannedDrives& drives);

}  // namespace ondrel
