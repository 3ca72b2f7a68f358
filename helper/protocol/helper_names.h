#pragma once
// The names ondrel-helper is known by on the system bus and the errors it answers with: what
// its client and the service agree on.

namespace ondrel::helper {

constexpr const char* BUS_NAME = "org.ondrel.Helper1";
constexpr const char* OBJECT_PATH = "/org/ondrel/Helper1";
constexpr const char* INTERFACE = "org.ondrel.Helper1";

// Errors the helper answers with (besides the bus's own).
constexpr const char* ERROR_REFUSED = "org.ondrel.Helper1.Error.Refused";               // bad argument
constexpr const char* ERROR_NOT_AUTHORISED = "org.ondrel.Helper1.Error.NotAuthorised";  // polkit said no
constexpr const char* ERROR_FAILED = "org.ondrel.Helper1.Error.Failed";                 // the system call failed
constexpr const char* ERROR_LIMIT = "org.ondrel.Helper1.Error.Limit";  // the user holds all it may hold

}  // namespace ondrel::helper
