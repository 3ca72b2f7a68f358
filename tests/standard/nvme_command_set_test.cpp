/*
 * Drives the NVMe side of DiskBase against an emulated drive and checks both what comes back to
 * the caller and which commands reach the drive. The fixture plugs in one drive and keeps a shared
 * pointer to it, so a test can change the drive's data, add faults or read its captured commands
 * while a DiskBase talks to it by device path. Plain tests beside these check the text and
 * alignment helpers without the fixture's drive.
 */
#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "disk/standard/text_decoding.h"
#include "support/bay_fixture.h"

#include <cstring>

using namespace ondrel;

class NvmeCommandSet : public BayTest {
protected:
    void SetUp() override
    {
        // The base makes the bay, so it has to run before add_nvme, which uses `bay`.
        BayTest::SetUp();
        drive = add_nvme("SN123", "0000:03:00.0", "0000:00:1c.4");
    }
    std::shared_ptr<emulator::VirtualNvmeDrive> drive;
};

TEST_F(NvmeCommandSet, IdentifyRecordHasTheKeysInOrder)
{
    drive->name_space.eui64 = {0x00, 0x1b, 0x44, 0x8b, 0x4a, 0xbc, 0xde, 0xf0};
    drive->name_space.nguid = {0xe8, 0x23, 0x8f, 0xa6, 0xbf, 0x53, 0x00, 0x01,
                               0x00, 0x1b, 0x44, 0x8b, 0x4a, 0xbc, 0xde, 0xf0};
    // Bit 6 set here is what "support vpd" reports as 1 below.
    drive->optional_admin_commands = 1 << 6;
    DiskBase base("/dev/nvme0");
    const Record identify = base.read_identify();
    std::vector<std::string> keys;
    for (const auto& entry : identify) {
        keys.push_back(entry.key.as_text());
    }
    // The comparison is of vectors, so a key that moves, goes missing or is added fails the test
    // as well.
    EXPECT_EQ(keys, (std::vector<std::string>{"serial number", "product version", "model name", "support vpd",
                                              "CAPACITY", "eui64", "nguid"}));
    EXPECT_EQ(identify.at("serial number").as_text(), "SN123");
    EXPECT_EQ(identify.at("product version").as_text(), "1.0");
    EXPECT_EQ(identify.at("model name").as_text(), "NVMe Model");
    EXPECT_EQ(identify.at("support vpd").as_int(), 1);
    EXPECT_EQ(identify.at("CAPACITY").as_text(), "1000");
    EXPECT_EQ(identify.at("eui64").as_text(), "001B448B4ABCDEF0");
    EXPECT_EQ(identify.at("nguid").as_text(), "E8238FA6BF530001001B448B4ABCDEF0");
}

TEST_F(NvmeCommandSet, CapacityComesFromTheLbaFormatFlbasSelects)
{
    DiskBase base("/dev/nvme0");
    // Eight formats: 512 and 4096 bytes, each with and without metadata, and larger ones last.
    drive->name_space.lba_format_count = 7;
    // The sizes are powers of two: 9 stands for 512 bytes, 12 for 4096. The format count above is
    // zero-based, so 7 covers all eight entries.
    drive->name_space.lba_data_sizes = {9, 9, 12, 12, 12, 13, 14, 16};
    drive->name_space.formatted_lba_size = 0;
    EXPECT_EQ(std::get<0>(base.nvme()->read_namespace_identify()), "1000") << "not the last format's 32768000";
    // The low four bits of 0x12 give index 2, whose exponent 12 means 4096-byte blocks. With the
    // same number of blocks the capacity is eight times larger; 8001 instead of 8000 shows that
    // the fraction is cut off only after multiplying.
    drive->name_space.formatted_lba_size = 0x12;  // bit 4 (metadata at the end of the block) is no index
    EXPECT_EQ(std::get<0>(base.nvme()->read_namespace_identify()), "8001");
    // Index 8 is one past the last valid index, 7. The direct read throws, while read_identify
    // answers an empty capacity and keeps the record.
    drive->name_space.formatted_lba_size = 8;
    EXPECT_THROW(base.nvme()->read_namespace_identify(), std::out_of_range) << "index beyond nlbaf";
    EXPECT_EQ(base.read_identify().at("CAPACITY").as_text(), "");
}

TEST_F(NvmeCommandSet, AFailingNamespaceReadLeavesThreeEmptyTexts)
{
    // Opcode 0x06 is Identify, and 0 in cdw10 asks for the namespace structure. The controller's
    // Identify uses another value there, so it still succeeds and the serial number survives.
    drive->faults().add({emulator::FaultKind::nvme_status, 0x4002,
                         [](const emulator::CommandView& c) { return c.opcode == 0x06 && c.cdw10 == 0; }});
    const Record identify = DiskBase("/dev/nvme0").read_identify();
    EXPECT_EQ(identify.at("serial number").as_text(), "SN123");
    EXPECT_EQ(identify.at("CAPACITY").as_text(), "");
    EXPECT_EQ(identify.at("eui64").as_text(), "");
    EXPECT_EQ(identify.at("nguid").as_text(), "");
}

TEST(NvmeTextFields, TrimmingZeroBytesAndUtf8Rules)
{
    // Fills a 20-byte field with spaces, as drives pad theirs, and copies the text over its start.
    // The text must not exceed 20 bytes, or the copy would run past the buffer.
    const auto field = [](const std::string& raw) {
        std::vector<std::uint8_t> bytes(20, ' ');
        std::memcpy(bytes.data(), raw.data(), raw.size());
        return bytes;
    };
    // The explicit length keeps the zero bytes in the string; without it the literal would end at
    // the first one.
    auto padded = field(std::string("  SN1 \0\0\0", 9));
    EXPECT_EQ(nvme_text_field(padded.data(), 20), "SN1");
    auto embedded = field(std::string("AB\0CD", 5));
    EXPECT_EQ(nvme_text_field(embedded.data(), 20), "AB");
    // The literal is in two parts because a hex escape takes every hex digit that follows: in one
    // piece, the "e" would join \xff.
    auto invalid = field(
        "Mod\xff"
        "el");
    EXPECT_EQ(nvme_text_field(invalid.data(), 20, true), "Model");
    EXPECT_THROW(nvme_text_field(invalid.data(), 20), text_decode_error);
}

TEST_F(NvmeCommandSet, AnUndecodableSerialNumberFailsIdentify)
{
    // 0xC3 opens a two-byte UTF-8 sequence that nothing completes. The drive is built by hand
    // because the fixture's helper sets a fixed, valid model name.
    auto bad = std::make_shared<emulator::VirtualNvmeDrive>("SN\xc3", "Mod\xfe", "1.0");
    bay->add_nvme(bad, "0000:04:00.0", "0000:00:1c.4");
    // Undecodable text is not turned into an empty entry as a failed namespace read is: the
    // exception reaches the caller and there is no record.
    EXPECT_THROW(DiskBase("/dev/nvme1").read_identify(), text_decode_error);
}

TEST(CommandSetHelpers, AlignedAndSwapWord)
{
    EXPECT_EQ(NvmeBase::TRANSFER_UNIT, 4096u);
    // Bytes are swapped in pairs, so "eX" becomes "Xe", and the odd last byte stays where it is.
    Bytes odd = {'e', 'X', 'm'};
    EXPECT_EQ(swap_word(odd), "Xem");
    // Swapping gives "AB", " C", then a zero and a space. The tail is dropped, but the space
    // inside the text stays.
    Bytes padded = {'B', 'A', 'C', ' ', ' ', 0};
    EXPECT_EQ(swap_word(padded), "AB C");
}

TEST_F(NvmeCommandSet, FacadeAlignmentAndVendorTransport)
{
    add_sata("S1", "sda");
    DiskBase nvme("/dev/nvme0");
    DiskBase sata("/dev/sg0");
    // Lengths round up to the transfer unit, 4096 bytes for NVMe and 512 for SATA; exact multiples
    // and zero stay as they are.
    EXPECT_EQ(nvme.disk().aligned(1000), 4096u);
    EXPECT_EQ(nvme.disk().aligned(1), 4096u);
    EXPECT_EQ(nvme.disk().aligned(4096), 4096u);
    EXPECT_EQ(nvme.disk().aligned(4097), 8192u);
    EXPECT_EQ(nvme.disk().aligned(0), 0u);
    EXPECT_EQ(sata.disk().aligned(1000), 1024u);
    EXPECT_EQ(sata.disk().aligned(1), 512u);
    EXPECT_EQ(sata.disk().aligned(512), 512u);

    drive->faults().add({emulator::FaultKind::nvme_status, 0, nullptr, 0, -1});
    ATA_TASKFILE taskfile;
    taskfile.lbal = 0x5A;
    nvme.ctrl_vendor(NVME_VU_REBOOT, 0, 0, &taskfile);
    EXPECT_EQ(taskfile.lbal, 0x5A) << "NVMe control commands return nothing";
    std::vector<std::uint8_t> page(4096);
    nvme.read_vendor(NVME_VU_GET_BBT, 0x103, 0x100000000ULL, page);
    nvme.write_vendor(NVME_VU_SET_DEVICE_INFO, 1, 5, page);
    const auto sent = drive->captured();
    ASSERT_EQ(sent.size(), 3u);
    // The two low bits of an NVMe opcode tell the data direction: 0xF0 moves none, 0xF1 sends to
    // the drive, 0xF2 reads from it.
    EXPECT_EQ(sent[0].nvme.opcode, 0xF0);
    EXPECT_EQ(sent[0].nvme.cdw12, 0x03000000u);
    EXPECT_EQ(sent[0].nvme.data_len, 0u);
    EXPECT_EQ(sent[1].nvme.opcode, 0xF2);
    // The top byte is the vendor command, the next one the subcode (0x103 becomes 0x03), and the
    // low end takes the address bits above 32. The low 32 address bits go to dword 13, as the
    // write below shows with 5.
    EXPECT_EQ(sent[1].nvme.cdw12, 0xE0030001u) << "subcode cut to 8 bits, lba bit 32 in dword 12 bit 0";
    EXPECT_EQ(sent[2].nvme.opcode, 0xF1);
    EXPECT_EQ(sent[2].nvme.cdw13, 5u);
    EXPECT_THROW(DiskBase("/dev/nvme9"), report_driver_error);
}

TEST_F(NvmeCommandSet, SmartLogArrivesInTheRecord)
{
    drive->health.temperature_kelvin = 318;
    drive->health.power_on_hours = 77;
    const auto smart = std::get<NVME_STANDARD_SMART_STRUCT>(DiskBase("/dev/nvme0").read_smart());
    // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field.
    const std::uint16_t temperature = smart.temperature;  // packed field: read by value
    EXPECT_EQ(temperature, 318);
    EXPECT_EQ(smart.PowerOnHours[0], 77u);
    EXPECT_EQ(smart.availableSpare, 100);
}
