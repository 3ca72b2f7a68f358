#include "disk/projects/sata_family/sx_device_info.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

#include <cstdio>

namespace ondrel {

namespace sx {

namespace {
constexpr const char* NOT_AVAILABLE = "N/A";
constexpr const char* UNKNOWN_TYPE = "unknown";

// Reads one 512-byte version page with code 1; false when the drive refuses it.
template <typename Page>
bool read_version_page(DiskBase& base, int sub_command, Page& page)
{
    try {
        base.read_vendor(ATA_VU_INTERNEL_VERSION, sub_command, 0, page);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

std::string mcu_version_text(std::uint8_t major, std::uint8_t minor)
{
    const unsigned high = major & 0x0Fu;
    if (high == 0 || high == 0x0F) {
        return NOT_AVAILABLE;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", high * 16 + (minor & 0x0Fu));
    return text;
}

std::string bootloader_version_text(const sx::BOOTLOADER_VERSION& version)
{
    const std::uint32_t major = version.major;
    const std::uint32_t minor = version.minor;
    const std::uint32_t build = version.build;
    if (major >= 16 || minor >= 100) {
        return NOT_AVAILABLE;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u.%04u", major, minor, build);
    return text;
}

std::string version_type_text(std::uint8_t type)
{
    switch (type) {
    case 1:
        return "debug";
    case 2:
        return "release";
    default:
        return UNKNOWN_TYPE;
    }
}

}  // namespace sx

Record SxUser::read_device_info()
{
    Record info;
    sx::MCU_VERSION mcu{};
    info.set("mcu version",
             sx::read_version_page(*base_, 5, mcu) ? sx::mcu_version_text(mcu.major, mcu.minor) : sx::NOT_AVAILABLE);
    sx::BOOTLOADER_VERSION loader{};
    info.set("bootloader",
             sx::read_version_page(*base_, 6, loader) ? sx::bootloader_version_text(loader) : sx::NOT_AVAILABLE);
    sx::VERSION_TYPE types{};
    const bool types_read = sx::read_version_page(*base_, 7, types);
    info.set("fw version type", types_read ? sx::version_type_text(types.fw_version_type) : sx::UNKNOWN_TYPE);
    info.set("loader version type", types_read ? sx::version_type_text(types.loader_version_type) : sx::UNKNOWN_TYPE);
    return info;
}

}  // namespace ondrel
