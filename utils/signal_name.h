#pragma once
// The names of the signals that ask the tool to end, for messages.

#include <csignal>

namespace ondrel {

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "a signal".
inline const char* signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "a signal";
    }
}

}  // namespace ondrel
