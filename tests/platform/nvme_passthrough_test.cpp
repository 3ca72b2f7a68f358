/*
 * Checks how DiskDriver::pass_through turns a command, feature, lba, buffer and flag into one NVMe
 * admin record, and how a failed completion comes back as report_driver_error. Each test puts an
 * emulated drive in the bay first and opens /dev/nvme0 after it. The record test reads what the
 * drive captured, the status test injects completion codes through the drive's faults, and the
 * last test uses a drive that answers identify but refuses vendor commands.
 */
#include "support/bay_fixture.h"
#include "disk/disk_cmd.h"
#include "disk/disk_driver.h"

#include <cstdio>
#include <vector>

using namespace ondrel;

namespace {
struct NvmeCase {
    const char* name;
    int cmd;
    std::uint32_t feature;
    std::uint64_t lba;
    std::size_t size;  // 0: no buffer
    int flag;
    std::uint8_t opcode;
    std::uint32_t nsid, cdw10, cdw11, cdw12, cdw13;
    std::uint32_t timeout_ms;  // 0: the kernel's admin default
};

// Vendor rows put size / 4 in cdw10, the feature in the upper half of cdw12, and split the lba:
// 0x100000002 gives 1 in the low half of cdw12 and 2 in cdw13. The smart log and the firmware
// chunk count dwords from zero, so 4096 bytes become 1023, which is 0x03FF in the upper half of
// the smart log's cdw10. The division drops a remainder: 10 bytes become 2 dwords while data_len
// stays 10.
const NvmeCase nvme_cases[] = {
    {"vendor read", 255, 0x0F00, 0x100000002ULL, 4096, 2, 0xF2, 0, 1024, 0, 0x0F000001, 2, 0u},
    {"vendor write", 255, 0x0601, 0, 512, 4, 0xF1, 0, 128, 0, 0x06010000, 0, 60000u},
    {"vendor control", 255, 0x0401, 7, 0, 0, 0xF0, 0, 0, 0, 0x04010000, 7, 1800000u},
    {"vendor namespace flag", 255, 0x0303, 0, 0, 8, 0xF0, 1, 0, 0, 0x03030000, 0, 0u},
    {"identify controller", 6, 0, 0, 4096, 2, 0x06, 0, 1, 0, 0, 0, 0u},
    {"identify namespace", 6, 0, 0, 4096, 8, 0x06, 1, 0, 0, 0, 0, 0u},
    {"smart log", 2, 0, 0, 4096, 2, 0x02, 0xFFFFFFFF, 0x03FF0002, 0, 0, 0, 0u},
    {"smart log ignores lba", 2, 0x1234, 2, 512, 2, 0x02, 0xFFFFFFFF, 0x007F0002, 0, 0, 0, 0u},
    {"firmware chunk", 0x11, 0, 2048ULL << 8, 4096, 4, 0x11, 0, 1023, 2048, 0, 0, 180000u},
    {"firmware commit", 0x10, 0, 0, 0, 0, 0x10, 0, 8, 0, 0, 0, 600000u},
    {"other opcode with buffer", 0x0A, 0x0001, 0x0000AAAABBBBCCCCULL, 64, 2, 0x0A, 0, 16, 0, 0x0001AAAA, 0xBBBBCCCC,
     0u},
    {"size not whole dwords", 255, 0, 0, 10, 2, 0xF2, 0, 2, 0, 0, 0, 0u},
};
}  // namespace

class NvmeRecords : public BayTest {};

TEST_F(NvmeRecords, EachCallShapeBuildsTheTabulatedAdminRecord)
{
    auto drive = add_nvme("S1", "0000:03:00.0", "0000:00:1c.4");
    drive->faults().add({emulator::FaultKind::nvme_status, 0, nullptr, 0, -1});  // accept everything
    DiskDriver driver("/dev/nvme0");
    for (const auto& c : nvme_cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that captured().at(0) below is this row's record; at() throws
        // if nothing was sent.
        drive->clear_captured();
        std::vector<std::uint8_t> data(c.size);
        Buffer buffer = c.size == 0 ? Buffer() : Buffer(data);
        driver.pass_through(c.cmd, c.feature, c.lba, buffer, c.flag);
        const auto sent = drive->captured().at(0).nvme;
        EXPECT_EQ(sent.opcode, c.opcode);
        EXPECT_EQ(sent.flags, 0);
        EXPECT_EQ(sent.nsid, c.nsid);
        EXPECT_EQ(sent.cdw2, 0u);
        EXPECT_EQ(sent.cdw3, 0u);
        EXPECT_EQ(sent.metadata, 0u);
        // The record must point at the caller's own vector, not at a copy of it.
        EXPECT_EQ(sent.addr, c.size == 0 ? 0u : reinterpret_cast<std::uintptr_t>(data.data()));
        EXPECT_EQ(sent.data_len, c.size);
        EXPECT_EQ(sent.cdw10, c.cdw10);
        EXPECT_EQ(sent.cdw11, c.cdw11);
        EXPECT_EQ(sent.cdw12, c.cdw12);
        EXPECT_EQ(sent.cdw13, c.cdw13);
        EXPECT_EQ(sent.cdw14, 0u);
        EXPECT_EQ(sent.cdw15, 0u);
        EXPECT_EQ(sent.timeout_ms, c.timeout_ms) << "format, download and commit get minutes";
    }
}

TEST_F(NvmeRecords, CompletionStatusIsFoldedIntoDriverErrors)
{
    auto drive = add_nvme("S1", "0000:03:00.0", "0000:00:1c.4");
    DiskDriver driver("/dev/nvme0");
    // 0x4020 is 16416 and passes through unchanged, while 0x4002 and 0x4001 both come back as 1;
    // only the log text still tells those two apart.
    const std::pair<int, long long> cases[] = {
        {0x4020, 16416}, {0x4606, 17926}, {0x4006, 16390}, {0x4002, 1}, {0x4001, 1}};
    for (const auto& [status, code] : cases) {
        drive->faults().add({emulator::FaultKind::nvme_status, status});
        try {
            driver.pass_through(NVME_VENDOR_COMMAND, vendor_feature(7, 3), 0, Buffer(), NVME_FLAGS_DATA_NONE);
            ADD_FAILURE() << "status " << status << " raised nothing";
        } catch (const report_driver_error& error) {
            EXPECT_EQ(error.code().number(), code);
            EXPECT_EQ(std::string(error.what()), "Drive report error(code: " + std::to_string(code) + ")");
            char raw[16];
            std::snprintf(raw, sizeof raw, "0x%04x", status);
            EXPECT_EQ(log_text(error), "Drive report error(code: " + std::to_string(code) + ", status " + raw + ")")
                << "logs keep the drive's own status";
        }
    }
}

TEST_F(NvmeRecords, ForeignDriveRefusesVendorCommandsButAnswersIdentify)
{
    add_nvme("F1", "0000:03:00.0", "0000:00:1c.4");
    DiskDriver driver("/dev/nvme0");
    std::vector<std::uint8_t> identify(4096);
    driver.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, identify, NVME_FLAGS_DATA_IN);
    // The serial number starts at byte 4 of the identify data.
    EXPECT_EQ(std::string(identify.begin() + 4, identify.begin() + 6), "F1");
    std::vector<std::uint8_t> data(4096);
    EXPECT_THROW(driver.pass_through(NVME_VENDOR_COMMAND, vendor_feature(7, 3), 0, data, NVME_FLAGS_DATA_IN),
                 report_driver_error);
}
