// The kernel's uevent text on arbitrary bytes (a netlink message or a sysfs "uevent" file): a
// device event or the tool's error, nothing else, in time that grows with the text.
#include "disk/errors.h"
#include "disk/platform/linux/uevent_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        (void)ondrel::parse_uevent(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ondrel::report_tool_error&) {
    }
    return 0;
}
