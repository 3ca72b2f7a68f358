#pragma once
// What a caller may be allowed to do through the helper, one polkit action each: every method
// and every command sent to a drive needs one of these.

namespace ondrel::helper {

enum class Action { read_drive, upgrade_firmware, destructive, rescan_bus };

// The polkit action id of an action.
const char* action_id(Action action);
// What a caller that is not allowed the action is told, as in "not authorised to upgrade firmware".
const char* refusal_text(Action action);

}  // namespace ondrel::helper
