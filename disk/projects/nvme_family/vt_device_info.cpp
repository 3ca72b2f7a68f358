/*
 * Turns the raw device-information structure into a record of display values. Small helpers format
 * the version fields, the PCI ids and the link description, while the remaining fields go in as
 * numbers or raw bytes. All work is done on the structure passed in, without any drive access. The
 * text helpers differ in strictness: undecodable bytes are dropped from a plain firmware version,
 * but the reader MCU field goes through the strict decoder.
 */
#include "disk/projects/nvme_family/vt_device_info.h"

#include "disk/projects/nvme_family/vt_text.h"
#include "disk/standard/text_decoding.h"

#include <cstdio>

namespace ondrel::vt {

namespace {

// The length 2 is required: without it the string would end at the NUL and hold only the blank.
const std::string& blank_and_nul()
{
    static const std::string characters(" \0", 2);
    return characters;
}

// Pads to four upper-case digits, so 0x1A becomes "001A"; a 16-bit value cannot need more.
std::string hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string version_type(std::uint8_t type)
{
    switch (type) {
    case 1:
        return "debug";
    case 2:
        return "release";
    default:
        return "unknown";
    }
}

// Taking the array by reference keeps its size, so sizeof gives 8 and not the size of a pointer.
// An empty field and the name VTU10000, in either case, are both shown as "N/A".
std::string reader_mcu_text(const std::uint8_t (&field)[8])
{
    const std::string text = strip(decode_utf8_strict(field, sizeof field), blank_and_nul());
    return text.empty() || upper_ascii(text) == "VTU10000" ? "N/A" : text;
}

}  // namespace

std::string firmware_version_text(const std::uint8_t (&field)[8])
{
    if (field[2] >= '0' && field[2] <= '9') {
        Bytes swapped(field, field + sizeof field);
        return swap_word(swapped);
    }
    return strip(decode_utf8_dropping(field, sizeof field), blank_and_nul());
}

// Version 1, 2, 3 becomes "1.02.0003". The widths are minimums, so larger numbers are printed in
// full; with major below 16 the longest result still fits the buffer.
std::string bootloader_text(std::uint32_t major, std::uint32_t minor, std::uint32_t build)
{
    if (major >= 16) {
        return "N/A";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%u.%02u.%04u", major, minor, build);
    return text;
}

// Supported values come first: support for speed 4 and width 4 on a link at speed 3 and width 2
// gives "PCIe 4.0x4|PCIe 3.0x2".
std::string transfer_mode_text(const NVME_DEVICE_INFO& info)
{
    return "PCIe " + std::to_string(info.Support_PCIE_link_speed) + ".0x" +
           std::to_string(info.Support_PCIE_link_width) + "|PCIe " + std::to_string(info.LinkSpeed) + ".0x" +
           std::to_string(info.LinkWidth);
}

Record device_info_record(const NVME_DEVICE_INFO& info)
{
    Record record;
    record.set("firmware version", firmware_version_text(info.FwVersion));
    record.set("mcu version", Bytes(info.MCUVersion, info.MCUVersion + sizeof info.MCUVersion));
    record.set("bootloader", bootloader_text(info.bootloader_major, info.bootloader_minor, info.bootloader_build));
    record.set("CFX Reader MCU version", reader_mcu_text(info.CFX_Reader_MCU_version));
    record.set("link speed", info.LinkSpeed);
    record.set("link width", info.LinkWidth);
    record.set("support link speed", info.Support_PCIE_link_speed);
    record.set("support link width", info.Support_PCIE_link_width);
    record.set("transfer mode", transfer_mode_text(info));
    record.set("support", info.SupportOrNot);
    record.set("fw version type", version_type(info.FwVersionType));
    record.set("loader version type", version_type(info.LoaderVersionType));
    record.set("did", hex4(info.PCI_DeviceId));
    record.set("vid", hex4(info.PCI_VendorId));
    record.set("ssdid", hex4(info.PCI_SubSys_DeviceId));
    record.set("ssvid", hex4(info.PCI_SubSys_VendorId));
    // The two flags share one field and are masked but not shifted, so this one is 0 or 1 and the
    // next is 0 or 2.
    record.set("enable customization", info.Enhanced_smart_feature & 1);
    record.set("keep percentage", info.Enhanced_smart_feature & 2);
    record.set("auto idle timer value", info.Auto_idle_timer_value);
    record.set("temperature throttle threshold", info.Temperature_Throttle_Threshold);
    record.set("track count value", info.Track_count_value);
    record.set("write read authority", info.Write_read_authority);
    return record;
}

}  // namespace ondrel::vt
