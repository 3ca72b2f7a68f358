/*
 * Checks DiskDriver::pass_through in both directions: a register-level request becomes a command
 * block and an SG_IO header, and the returned sense data becomes a taskfile or an exception. A
 * table of requests covers the way out; drives with fixed replies and injected faults cover the
 * way back. Errors come in three types: report_tool_error for a request refused before sending,
 * report_device_error for a command that failed, and report_encrypter_error for certain refusals
 * of a loader image.
 */
#include "support/bay_fixture.h"
#include "disk/disk_cmd.h"
#include "disk/disk_driver.h"

#include <vector>

using namespace ondrel;

namespace {
using Bytes = std::vector<std::uint8_t>;

// The fields up to flag are the request, and those from cdb on are what the drive must have
// received. Direction uses the SG_DXFER values: -1 no data, -2 to the device, -3 from the device.
struct AtaCase {
    const char* name;
    int cmd;
    // A 48-bit command carries 16 bits of it, high byte first, so 0x1234 fills bytes 3 and 4 with
    // 0x12 and 0x34. In the 12-byte form it takes byte 3.
    std::uint32_t feature;
    int devhead;
    std::uint64_t lba;
    std::size_t size;
    int flag;
    Bytes cdb;
    int direction;
    unsigned int length;
    unsigned int timeout_ms;
};

// The 48-bit flag selects the 16-byte block 0x85, otherwise the 12-byte 0xA1 is used. Byte 1 is
// the protocol shifted left by one, plus 1 for 48-bit: PIO in 4 gives 0x08, PIO out 5 gives 0x0A,
// DMA 6 gives 0x0D, and non-data 3 gives 0x07 even with the DMA flag. In the 28-bit form the low
// four bits of the top LBA byte join the device byte: 0x1FABCDEF with 0xE0 gives 0xEF. Data is
// sent in whole sectors, so 700 bytes become one sector of 512.
const AtaCase ata_cases[] = {
    {"identify device",
     0xEC,
     0,
     0,
     0,
     512,
     ATA_FLAGS_DATA_IN,
     {0xA1, 0x08, 0x2E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00},
     -3,
     512,
     5000u},
    {"smart read data",
     0xB0,
     0xD0,
     0xA0,
     0xC24F00,
     512,
     ATA_FLAGS_DATA_IN,
     {0xA1, 0x08, 0x2E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00},
     -3,
     512,
     5000u},
    {"48-bit dma vendor read",
     0xFF,
     0x0F00,
     0xE0,
     0,
     4096,
     ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA,
     {0x85, 0x0D, 0x2E, 0x0F, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x00},
     -3,
     4096,
     5000u},
    {"48-bit non-data with dma flag",
     0xFF,
     0x0401,
     0xE0,
     0,
     0,
     ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA,
     {0x85, 0x07, 0x2C, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x00},
     -1,
     0,
     60000u},
    {"28-bit lba composition",
     0x92,
     0x07,
     0xE0,
     0x1FABCDEF,
     512,
     ATA_FLAGS_DATA_OUT,
     {0xA1, 0x0A, 0x26, 0x07, 0x01, 0xEF, 0xCD, 0xAB, 0xEF, 0x92, 0x00, 0x00},
     -2,
     512,
     180000u},
    {"48-bit lba composition",
     0xFF,
     0x1234,
     0xE0,
     0x665544332211ULL,
     1024,
     ATA_FLAGS_DATA_OUT | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA,
     {0x85, 0x0D, 0x26, 0x12, 0x34, 0x00, 0x02, 0x44, 0x11, 0x55, 0x22, 0x66, 0x33, 0xE0, 0xFF, 0x00},
     -2,
     1024,
     5000u},
    {"pio data-out",
     0xFF,
     0,
     0,
     0,
     512,
     ATA_FLAGS_DATA_OUT,
     {0xA1, 0x0A, 0x26, 0, 1, 0, 0, 0, 0, 0xFF, 0, 0},
     -2,
     512,
     5000u},
    {"partial sector dropped",
     0xEC,
     0,
     0,
     0,
     700,
     ATA_FLAGS_DATA_IN,
     {0xA1, 0x08, 0x2E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0},
     -3,
     512,
     5000u},
};
}  // namespace

class AtaRecords : public BayTest {};

TEST_F(AtaRecords, EachCallBuildsTheTabulatedCommandBlockAndHeader)
{
    auto drive = add_sata("A1", "sda");
    drive->faults().add({emulator::FaultKind::ata_error, 4, nullptr, 0, -1});  // keep the drive out of it
    DiskDriver driver("/dev/sg0");
    for (const auto& c : ata_cases) {
        SCOPED_TRACE(c.name);
        drive->clear_captured();
        Bytes data(c.size);
        // The injected fault makes the call throw, which does not matter here: the block is
        // captured even when the command is refused.
        try {
            driver.pass_through(c.cmd, c.feature, c.devhead, c.lba, c.size == 0 ? Buffer() : Buffer(data), c.flag);
        } catch (const report_device_error&) {
        }
        const auto sent = drive->captured().at(0);
        // Cutting at cdb_length makes the comparison cover the length of the block too, 12 or 16
        // bytes.
        EXPECT_EQ(Bytes(sent.cdb.begin(), sent.cdb.begin() + sent.cdb_length), c.cdb);
        EXPECT_EQ(sent.dxfer_direction, c.direction);
        EXPECT_EQ(sent.dxfer_len, c.length);
        // By the table, opcode 0x92 gets 180 seconds, the command without data 60, and the other
        // transfers 5.
        EXPECT_EQ(sent.timeout_ms, c.timeout_ms) << "flash writes get minutes, reads seconds";
        EXPECT_EQ(sent.interface_id, 'S');
        EXPECT_EQ(sent.max_sense_length, 32u);
    }
}

namespace {
// Answers every vendor command with fixed registers.
class RegisterDrive : public emulator::VirtualSataDrive {
public:
    RegisterDrive() : VirtualSataDrive("R1", "Model", "1.0") {}
    // The values are status, error, sector count, LBA and device. The six LBA bytes all differ, so
    // a swapped register shows up. The member is public so that a test can change the reply
    // between commands.
    emulator::AtaReply reply{0x50, 0, 0, 0x0000AABBCCDDEEFFULL, 0xE5};

protected:
    emulator::AtaReply vendor(const emulator::AtaCommand&, std::uint8_t*, std::size_t) override { return reply; }
};
}  // namespace

TEST_F(AtaRecords, ReturnedRegistersReachTheTaskfileBehindEveryKernel)
{
    const emulator::KernelSense kernels[] = {emulator::KernelSense::descriptor_only,
                                             emulator::KernelSense::fixed_old_offsets,
                                             emulator::KernelSense::fixed_new_offsets};
    auto drive = std::make_shared<RegisterDrive>();
    bay->add_sata(drive, "sda");
    DiskDriver driver("/dev/sg0");
    for (const auto kernel : kernels) {
        SCOPED_TRACE(static_cast<int>(kernel));
        bay->set_kernel_sense(kernel);
        // Under this kernel a successful command loses the upper three LBA bytes, which must then
        // read as 0. The other two kernels still deliver 48 bits.
        const bool fixed_success = kernel == emulator::KernelSense::fixed_new_offsets;
        ATA_TASKFILE taskfile;
        // Starting from 9 proves that the zeros checked below were written by the call and were
        // not just the defaults.
        taskfile.feature = 9;
        taskfile.scnt = 9;
        taskfile.command = 9;
        driver.pass_through(ATA_VENDOR_COMMAND, 0x4000, 0xE0, 0, Buffer(), ATA_FLAGS_48BIT_COMMAND, &taskfile);
        EXPECT_EQ(taskfile.feature, 0) << "error register";
        EXPECT_EQ(taskfile.scnt, 0);
        EXPECT_EQ(taskfile.command, 0x50) << "status register";
        EXPECT_EQ(taskfile.device, 0xE5);
        EXPECT_EQ(taskfile.lbal, 0xFF);
        EXPECT_EQ(taskfile.lbam, 0xEE);
        EXPECT_EQ(taskfile.lbah, 0xDD);
        EXPECT_EQ(taskfile.prelbal, fixed_success ? 0 : 0xCC) << "fixed format carries 24 LBA bits only";
        EXPECT_EQ(taskfile.prelbam, fixed_success ? 0 : 0xBB);
        EXPECT_EQ(taskfile.prelbah, fixed_success ? 0 : 0xAA);

        // Status 0x41 has the error bit, bit 0, set. The call throws, yet the taskfile must
        // already hold the returned registers, since they tell the caller why the drive refused.
        drive->reply = {0x41, 0x04, 1, 0x0C, 0xE0};  // a refusal as real drives report it
        try {
            driver.pass_through(ATA_VENDOR_COMMAND, 0x4000, 0xE0, 0, Buffer(), ATA_FLAGS_48BIT_COMMAND, &taskfile);
            ADD_FAILURE() << "status 0x41 is a device error";
        } catch (const report_device_error& error) {
            EXPECT_EQ(error.code().number(), -2);
        }
        EXPECT_EQ(taskfile.feature, 0x04);
        EXPECT_EQ(taskfile.command, 0x41);
        EXPECT_EQ(taskfile.scnt, 1);
        EXPECT_EQ(taskfile.device, 0xE0);
        EXPECT_EQ(taskfile.lbal, 0x0C);
        // Puts the success reply back for the next kernel in the loop.
        drive->reply = {0x50, 0, 0, 0x0000AABBCCDDEEFFULL, 0xE5};
    }
}

TEST_F(AtaRecords, ABufferShorterThanASectorIsRefusedBeforeAnythingIsSent)
{
    auto drive = add_sata("A1", "sda");
    DiskDriver driver("/dev/sg0");
    // 100 bytes contain no whole sector, so there is nothing to transfer; the 700 bytes in the
    // table still had one.
    Bytes small(100);
    EXPECT_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 0x0F00, 0xE0, 0, small, ATA_FLAGS_DATA_IN), report_tool_error);
    EXPECT_TRUE(drive->captured().empty());
}

TEST_F(AtaRecords, SenseDecidesTheResult)
{
    auto drive = add_sata("A1", "sda");
    DiskDriver driver("/dev/sg0");
    Bytes identify(512);
    // A clean run first, so that the failures below come from the faults and not from the request.
    driver.pass_through(ATA_IDENTIFY_DEVICE, 0, 0, 0, identify, ATA_FLAGS_DATA_IN);

    const auto expect_device_error = [&](emulator::Fault fault, long long code) {
        drive->faults().add(fault);
        try {
            driver.pass_through(ATA_IDENTIFY_DEVICE, 0, 0, 0, identify, ATA_FLAGS_DATA_IN);
            ADD_FAILURE() << "no error";
        } catch (const report_device_error& error) {
            EXPECT_EQ(error.code().number(), code);
        }
    };
    // Code -2 means the drive reported an ATA error, as status 0x41 does with bit 0 set. Code -1
    // covers the rest: no sense data, a bare sense key, or status 0x58, whose error bit is clear
    // while bit 3 says that data is still waiting.
    expect_device_error({emulator::FaultKind::ata_error, 4}, -2);
    expect_device_error({emulator::FaultKind::no_sense, 0}, -1);
    expect_device_error({emulator::FaultKind::sense_key, 0x0B}, -1);
    expect_device_error({emulator::FaultKind::ata_status, 0x41}, -2);
    expect_device_error({emulator::FaultKind::ata_status, 0x58}, -1);  // DRQ still set
    // Foreign drives abort the vendor command.
    EXPECT_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 0x0F00, 0xE0, 0, identify,
                                     ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA),
                 report_device_error);
}

TEST_F(AtaRecords, LoaderImageRefusalIsAnEncrypterErrorOnlyForLbaLow12Or13)
{
    auto drive = std::make_shared<RegisterDrive>();
    bay->add_sata(drive, "sda");
    DiskDriver driver("/dev/sg0");
    Bytes image(512);
    const int flags = ATA_FLAGS_DATA_OUT | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA;

    // Three things together make an encrypter error: feature 513, a status with the error bit, and
    // 12 or 13 in LBA low. The register value becomes the error code. The replies below change one
    // of the three at a time.
    drive->reply = {0x51, 4, 0, 12, 0};
    try {
        driver.pass_through(ATA_VENDOR_COMMAND, 513, 0xE0, 0, image, flags);  // six arguments: still a taskfile
        ADD_FAILURE() << "no error";
    } catch (const report_encrypter_error& error) {
        EXPECT_EQ(error.code().number(), 12);
    }
    drive->reply = {0x51, 4, 0, 13, 0};
    EXPECT_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 513, 0xE0, 0, image, flags), report_encrypter_error);
    // 11 lies just outside the pair, so the refusal is an ordinary device error.
    drive->reply = {0x51, 4, 0, 11, 0};
    EXPECT_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 513, 0xE0, 0, image, flags), report_device_error);
    // With the error bit clear, 12 in LBA low is no refusal and the call succeeds.
    drive->reply = {0x50, 0, 0, 12, 0};
    ATA_TASKFILE callers_taskfile;
    EXPECT_NO_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 513, 0xE0, 0, image, flags, &callers_taskfile));
    EXPECT_EQ(callers_taskfile.lbal, 0) << "feature 513 uses a fresh taskfile of its own";
    // The same refusal under feature 514 stays a device error, so the register value alone does
    // not decide.
    drive->reply = {0x51, 4, 0, 12, 0};
    EXPECT_THROW(driver.pass_through(ATA_VENDOR_COMMAND, 514, 0xE0, 0, image, flags), report_device_error);
}
