#pragma once
// The names ondrel-helper is known by on the system bus and the polkit actions it checks.

namespace ondrel::helper {

constexpr const char* BUS_NAME = "org.ondrel.Helper1";
constexpr const char* OBJECT_PATH = "/org/ondrel/Helper1";
constexpr const char* INTERFACE = "org.ondrel.Helper1";

// Errors the helper answers with (besides the bus's own).
constexpr const char* ERROR_REFUSED = "org.ondrel.Helper1.Error.Refused";               // bad argument
constexpr const char* ERROR_NOT_AUTHORISED = "org.ondrel.Helper1.Error.NotAuthorised";  // polkit said no
constexpr const char* ERROR_FAILED = "org.ondrel.Helper1.Error.Failed";                 // the system call failed

// What a caller may be allowed to do; every command sent to a drive is one of these.
enum class Action { read_drive, upgrade_firmware, destructive, rescan_bus };

// The polkit action id of an action.
const char* action_id(Action action);
// What a caller that is not allowed the action is told, as in "not authorised to upgrade firmware".
const char* refusal_text(Action action);

}  // namespace ondrel::helper
