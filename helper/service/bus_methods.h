#pragma once
// The helper's boundary, in one place: every method it offers on the bus, the arguments it takes,
// what it checks, what the caller must be granted and where it runs. The service takes each
// method's grant and place from here (HelperService::admit), so this table is what it enforces;
// README.md beside it is the same table for a reviewer, with the limits.
//
// Every call, whatever its method, first passes the same gate, on the helper's own thread and
// without waiting: the caller's user is asked of the bus (once per connection), the call is
// counted against that user's allowance (user_allowances.h), its arguments are checked, and
// polkit is asked (authorisations.h). Only then does it run, on the user's own workers.

#include <array>
#include <string>

namespace ondrel::helper {

// What a method needs to be granted.
enum class MethodGrant {
    read_drive,    // the read-drive action, asked for the caller's connection
    rescan_bus,    // the rescan-bus action, asked for the caller's connection
    each_command,  // the action of each drive command it carries (command_policy.h), asked once per
                   // action for the open node
    open_grant,    // nothing new: it acts only on a handle the caller opened under read-drive
};

// Where a method runs once admitted.
enum class MethodRuns {
    at_once,         // on the helper's own thread, at admission: nothing in it waits
    user_workers,    // on the caller's user's workers
    after_the_last,  // on the user's workers, after the batches sent on the same handle before it
};

struct BusMethod {
    const char* name;
    const char* arguments;  // D-Bus signature of what the caller sends
    const char* answers;    // and of what it is answered
    MethodGrant grant;
    MethodRuns runs;
    const char* checks;
};

extern const std::array<BusMethod, 14> BUS_METHODS;

// The rule of a method of the table; raises std::logic_error for a method it does not hold.
const BusMethod& bus_method(const std::string& name);

}  // namespace ondrel::helper
