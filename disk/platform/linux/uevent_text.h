#pragma once
// The kernel's uevent text: KEY=VALUE fields, one a line (as in a sysfs "uevent" file) or each
// ended by a NUL (as a netlink message carries them), a netlink message starting with its
// "ACTION@DEVPATH" header. The text is untrusted: its size and number of fields are bounded,
// and anything malformed is refused naming the field.

#include "disk/platform/device_events.h"

#include <cstddef>
#include <string_view>

namespace ondrel {

// The kernel builds an event in a 2048-byte buffer of at most 64 variables; the header repeats
// the action and DEVPATH in front of it.
constexpr std::size_t UEVENT_MAX_BYTES = 4096;
constexpr std::size_t UEVENT_MAX_FIELDS = 64;

// ACTION, DEVPATH and SUBSYSTEM are required; DEVNAME (with or without "/dev/") and SEQNUM are
// taken when present; other variables are bounded and checked but not kept. Raises
// report_tool_error for malformed text.
DeviceEvent parse_uevent(std::string_view text);

}  // namespace ondrel
