/*
 * Checks how the raw NVME_DEVICE_INFO struct becomes a Record of readable values. Most cases fill
 * the struct in memory and call the converters directly: firmware_version_text() for the
 * eight-byte version field, bootloader_text() for the three numbers, and device_info_record() for
 * the whole. The last test takes the full path through a user session to an emulated drive and
 * also checks the single command that was sent.
 */
#include "disk/projects/nvme_family/vt_device_info.h"
#include "disk/standard/text_decoding.h"
#include "vt_fixture.h"

#include <cstring>

using namespace ondrel;
using namespace ondrel::vt;

namespace {

// The parameter type accepts only literals of eight bytes plus the terminator, which is not
// copied. Shorter versions must therefore be padded with \0 to compile.
NVME_DEVICE_INFO with_firmware(const char (&bytes)[9])
{
    NVME_DEVICE_INFO info{};
    std::memcpy(info.FwVersion, bytes, 8);
    return info;
}

}  // namespace

TEST(FirmwareVersionText, ADigitInByteTwoMeansTheFieldIsWordSwapped)
{
    struct Case {
        const char field[9];
        const char* text;
    };
    // Byte 2 counts from zero. In "TV8K00A1" it is '8', so the bytes of each pair change places:
    // TV, 8K, 00, A1 become VT, K8, 00, 1A. In "R1.A" it is '.', so the digit at byte 1 does not
    // trigger a swap.
    const Case cases[] = {
        {"TV8K00A1", "VTK8001A"},  // byte 2 '8': swapped
        {"VTK8001A", "VTK8001A"},  // byte 2 'K': plain
        {"R1.A \0\0\0", "R1.A"},   // plain, blanks and NULs stripped
        {" PXQ\0\0\0\0", "PXQ"},  {"\0\0\0\0\0\0\0\0", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firmware_version_text(with_firmware(c.field).FwVersion), c.text) << c.text;
    }
}

TEST(FirmwareVersionText, PlainFieldsDropUndecodableBytesSwappedOnesMustBeText)
{
    // Byte 2 is 0xFF, no digit, so the field is plain and both stray bytes vanish. The literal is
    // split because "01" would otherwise be read as part of the hex escape.
    EXPECT_EQ(firmware_version_text(with_firmware("VT\xFFP3\xC3"
                                                  "01")
                                        .FwVersion),
              "VTP301");
    // The '1' in byte 2 selects the swapped reading, which is strict: the same 0xFF that a plain
    // field drops is an error here.
    EXPECT_THROW(firmware_version_text(with_firmware("TV1\xFF"
                                                     "0000")
                                           .FwVersion),
                 text_decode_error);
}

TEST(DeviceInfoRecord, KeysValuesAndOrder)
{
    NVME_DEVICE_INFO info = with_firmware("VTP30108");
    // This field is not treated as text: all eight bytes come back unchanged, including the zero
    // and 0xFF.
    std::memcpy(info.MCUVersion, "\x01\x02MCU\xFF\x00\x09", 8);
    info.SupportOrNot = 1;
    info.LinkSpeed = 3;
    info.LinkWidth = 4;
    info.FwVersionType = 1;
    info.LoaderVersionType = 7;
    info.PCI_VendorId = 0x1e4b;
    info.PCI_DeviceId = 0x1202;
    // The four PCI numbers become upper-case hex of at least four digits, so 0xab reads "00AB".
    info.PCI_SubSys_VendorId = 0xab;
    info.PCI_SubSys_DeviceId = 0xFFFF;
    info.bootloader_major = 2;
    info.bootloader_minor = 5;
    info.bootloader_build = 17;
    std::memcpy(info.CFX_Reader_MCU_version, "RD12 \0\0\0", 8);
    // Larger than 16 bits can hold, so a narrowed value would show.
    info.Auto_idle_timer_value = 70000;
    info.Temperature_Throttle_Threshold = 353;
    info.Track_count_value = 9;
    info.Enhanced_smart_feature = 3;
    // The supported link comes first in "transfer mode" and the current one second: speeds 4 and 3
    // with width 4 give "PCIe 4.0x4|PCIe 3.0x4".
    info.Support_PCIE_link_speed = 4;
    info.Support_PCIE_link_width = 4;
    info.Write_read_authority = 2;
    const Record expected{
        {"firmware version", "VTP30108"},
        {"mcu version", Bytes{1, 2, 'M', 'C', 'U', 0xFF, 0, 9}},
        {"bootloader", "2.05.0017"},
        {"CFX Reader MCU version", "RD12"},
        {"link speed", 3},
        {"link width", 4},
        {"support link speed", 4},
        {"support link width", 4},
        {"transfer mode", "PCIe 4.0x4|PCIe 3.0x4"},
        {"support", 1},
        {"fw version type", "debug"},
        {"loader version type", "unknown"},
        {"did", "1202"},
        {"vid", "1E4B"},
        {"ssdid", "FFFF"},
        {"ssvid", "00AB"},
        {"enable customization", 1},
        {"keep percentage", 2},
        {"auto idle timer value", 70000},
        {"temperature throttle threshold", 353},
        {"track count value", 9},
        {"write read authority", 2},
    };
    EXPECT_EQ(device_info_record(info), expected);
}

TEST(DeviceInfoRecord, BootloaderAndReaderTexts)
{
    // A major number of 16 makes the whole text "N/A", while 15 is still printed. The widths of
    // two and four digits are minimums: 0 is padded, but 123 and 45678 are not cut.
    EXPECT_EQ(bootloader_text(16, 1, 1), "N/A");
    EXPECT_EQ(bootloader_text(15, 123, 45678), "15.123.45678");
    EXPECT_EQ(bootloader_text(0, 0, 0), "0.00.0000");

    NVME_DEVICE_INFO info{};
    // Each of these fills the field's eight bytes exactly, so nothing of the previous reader
    // remains when the struct is used again.
    for (const char* reader : {"VTU10000", "vtu10000", "        "}) {
        std::memcpy(info.CFX_Reader_MCU_version, reader, 8);
        EXPECT_EQ(device_info_record(info).at("CFX Reader MCU version").as_text(), "N/A") << reader;
    }
    // Undecodable bytes are an error in this field, not dropped as in a plain firmware version.
    std::memcpy(info.CFX_Reader_MCU_version, "RD\xFF     ", 8);
    EXPECT_THROW(device_info_record(info), text_decode_error);
}

TEST(DeviceInfoRecord, FirmwareVersionTypes)
{
    NVME_DEVICE_INFO info{};
    // Both type fields share one mapping, and the values on either side of 1 and 2 fall back to
    // "unknown".
    const std::pair<std::uint8_t, const char*> types[] = {{0, "unknown"}, {1, "debug"}, {2, "release"}, {3, "unknown"}};
    for (const auto& [type, text] : types) {
        info.FwVersionType = type;
        info.LoaderVersionType = type;
        const Record record = device_info_record(info);
        EXPECT_EQ(record.at("fw version type").as_text(), text);
        EXPECT_EQ(record.at("loader version type").as_text(), text);
    }
}

class DeviceInfoOnTheBay : public VtBayTest {};

TEST_F(DeviceInfoOnTheBay, TheDriveAnswersSubCommandThreeWithItsRunningVersion)
{
    auto drive = add_vt(emulator::VtProject::k8);
    const auto session = open_user();
    // Drops whatever was captured while the session opened, so that exactly one command can be
    // expected below.
    drive->clear_captured();
    const Record record = session->read_device_info();
    EXPECT_EQ(record.at("firmware version").as_text(), "VTK8001A");
    EXPECT_EQ(record.at("bootloader").as_text(), "1.02.0003");
    EXPECT_EQ(record.at("CFX Reader MCU version").as_text(), "N/A");
    const auto sent = vendor_commands(*drive);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, 0xF2);
    EXPECT_TRUE(sent[0].is(NVME_VU_GET_DEVICE_INFO, 3));
    EXPECT_EQ(sent[0].length, 4096u);
}
