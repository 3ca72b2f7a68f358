// The helper's two device requests on an emulated bay in this process: every field a caller
// hands over is checked before anything reaches a drive, and each command is sorted into its
// action before the caller's authorisation is asked.
#include "support/bay_fixture.h"

#include "disk/disk_cmd.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/client/shared_batch_file.h"
#include "helper/service/device_requests.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace ondrel;
using namespace ondrel::helper;

namespace {

QByteArray bytes_of(const void* record, std::size_t size)
{
    return QByteArray(static_cast<const char*>(record), static_cast<int>(size));
}

NVME_PASS_THROUGH_CMD admin(std::uint8_t opcode, std::uint32_t data_len, std::uint32_t cdw10 = 0,
                            std::uint32_t cdw12 = 0)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = opcode;
    command.data_len = data_len;
    command.cdw10 = cdw10;
    command.cdw12 = cdw12;
    return command;
}

// An ATA PASS-THROUGH(16) block as the SATA back-end builds it (48-bit, feature in bytes 3-4).
QByteArray ata16(std::uint8_t command, std::uint16_t feature)
{
    std::uint8_t cdb[16] = {0x85, 0x0D, 0x2E};
    cdb[3] = static_cast<std::uint8_t>(feature >> 8);
    cdb[4] = static_cast<std::uint8_t>(feature);
    cdb[14] = command;
    return bytes_of(cdb, sizeof cdb);
}

sg_io_hdr_t sg_request(int direction, unsigned int length, unsigned char cmd_len = 16)
{
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = direction;
    header.cmd_len = cmd_len;
    header.mx_sb_len = 32;
    header.dxfer_len = length;
    header.timeout = 5000;
    return header;
}

}  // namespace

class DeviceRequests : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        drive = add_nvme("HLPREQ01", "0000:03:00.0", "0000:00:1c.4");
        descriptor = bay->open_device("/dev/nvme0");
        ASSERT_GT(descriptor, 0);
    }
    void TearDown() override
    {
        bay->close_device(descriptor);
        BayTest::TearDown();
    }

    // Records the actions asked for; refuses those in `denied`.
    Authorise recording(std::vector<Action>& asked, std::vector<Action> denied = {})
    {
        return [&asked, denied](Action action) {
            asked.push_back(action);
            if (std::find(denied.begin(), denied.end(), action) != denied.end()) {
                throw Refusal(ERROR_NOT_AUTHORISED, refusal_text(action));
            }
        };
    }

    std::shared_ptr<emulator::VirtualNvmeDrive> drive;
    int descriptor = -1;
    KeptBatchMappings mappings;
};

TEST_F(DeviceRequests, AdminCommandsAreSortedIntoTheirActions)
{
    struct Case {
        const char* what;
        NVME_PASS_THROUGH_CMD command;
        Action action;
    };
    const std::vector<Case> cases = {
        {"identify", admin(0x06, 4096, 1), Action::read_drive},
        {"SMART log", admin(0x02, 512, 0x007F0002), Action::read_drive},
        {"another log page", admin(0x02, 512, 0x007F0003), Action::destructive},
        {"firmware download", admin(0x11, 4096, 1023), Action::upgrade_firmware},
        {"firmware commit", admin(0x10, 0, 8), Action::upgrade_firmware},
        {"vendor read of the bad-block table", admin(0xF2, 4096, 1024, vendor_feature(NVME_VU_GET_BBT, 3) << 16),
         Action::read_drive},
        {"unlock answer", admin(0xF1, 4096, 1024, vendor_feature(NVME_VU_CIPHER_TEXT_VERIFY, 0) << 16),
         Action::read_drive},
        {"vendor reboot", admin(0xF0, 0, 0, vendor_feature(NVME_VU_REBOOT, 0) << 16), Action::upgrade_firmware},
        {"low-level format", admin(0xF0, 0, 0, vendor_feature(NVME_VU_LOW_LEVEL_FORMAT, 1) << 16), Action::destructive},
        {"delete file", admin(0xF0, 0, 0, vendor_feature(NVME_VU_DELETE_FILE, 0) << 16), Action::destructive},
        {"vendor code the tool does not send", admin(0xF2, 4096, 1024, vendor_feature(0x55, 0) << 16),
         Action::destructive},
        {"Format NVM", admin(0x80, 0, 0), Action::destructive},
    };
    for (const Case& c : cases) {
        std::vector<Action> asked;
        const QByteArray data = (c.command.opcode & 1) != 0 ? QByteArray(int(c.command.data_len), '\0') : QByteArray();
        EXPECT_THROW(
            run_nvme_admin(descriptor, bytes_of(&c.command, sizeof c.command), data, recording(asked, {c.action})),
            Refusal)
            << c.what;
        EXPECT_EQ(asked, std::vector<Action>{c.action}) << c.what;
    }
    EXPECT_TRUE(drive->captured().empty()) << "no refused command reached the drive";
}

TEST_F(DeviceRequests, AtaCommandsAreSortedByTheCommandInsideThePassThroughBlock)
{
    struct Case {
        const char* what;
        QByteArray cdb;
        Action action;
    };
    const std::vector<Case> cases = {
        {"IDENTIFY DEVICE", ata16(ATA_IDENTIFY_DEVICE, 0), Action::read_drive},
        {"SMART READ DATA", ata16(ATA_READ_SMART, 0xD0), Action::read_drive},
        {"SMART with another feature", ata16(ATA_READ_SMART, 0xD4), Action::destructive},
        {"DOWNLOAD MICROCODE", ata16(ATA_DOWNLOAD_MICROCODE, 3), Action::upgrade_firmware},
        {"vendor burn", ata16(ATA_VENDOR_COMMAND, vendor_feature(ATA_VU_BURN_FIRMWARE, 0)), Action::upgrade_firmware},
        {"vendor format", ata16(ATA_VENDOR_COMMAND, vendor_feature(ATA_VU_LOW_LEVEL_FORMAT, 0)), Action::destructive},
        {"vendor event log", ata16(ATA_VENDOR_COMMAND, vendor_feature(ATA_VU_EVENT_LOG, 0)), Action::read_drive},
        {"WRITE SECTORS", ata16(0x30, 0), Action::destructive},
    };
    for (const Case& c : cases) {
        std::vector<Action> asked;
        const sg_io_hdr_t header = sg_request(SG_DXFER_FROM_DEV, 512);
        EXPECT_THROW(run_sg_io(descriptor, bytes_of(&header, sizeof header), c.cdb, {}, recording(asked, {c.action})),
                     Refusal)
            << c.what;
        EXPECT_EQ(asked, std::vector<Action>{c.action}) << c.what;
    }
}

TEST_F(DeviceRequests, RecordsOutsideWhatTheToolSendsAreRefusedBeforeAnyAuthorisation)
{
    const auto over = admin(0x06, (1u << 20) + 4096, 1);
    auto with_metadata = admin(0x06, 4096, 1);
    with_metadata.metadata_len = 64;
    const auto download = admin(0x11, 4096, 1023);
    const auto sg_over = sg_request(SG_DXFER_FROM_DEV, (1u << 20) + 512);
    const auto sg_long_block = sg_request(SG_DXFER_FROM_DEV, 512, 17);
    auto sg_scatter = sg_request(SG_DXFER_FROM_DEV, 512);
    sg_scatter.iovec_count = 2;
    const auto sg_no_direction = sg_request(SG_DXFER_NONE, 512);
    const auto sg_read = sg_request(SG_DXFER_FROM_DEV, 512);
    const std::uint8_t scsi_write[16] = {0x8A};

    SharedBatchFile reading;
    const auto read_command = admin(0x06, 4096, 1);
    reading.resize(sizeof read_command + 4096);
    reading.write(0, &read_command, sizeof read_command);
    SharedBatchFile download_without_data;
    download_without_data.resize(sizeof download);
    download_without_data.write(0, &download, sizeof download);
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // A whole download batch, but in a file its caller could still shrink under the helper's reads.
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    const std::vector<char> piece(4096, 'x');
    ASSERT_EQ(::pwrite(unsealed, &download, sizeof download, 0), static_cast<ssize_t>(sizeof download));
    ASSERT_EQ(::pwrite(unsealed, piece.data(), piece.size(), sizeof download), static_cast<ssize_t>(piece.size()));

    std::vector<Action> asked;
    const auto authorise = recording(asked);
    const QByteArray record71(71, '\0');
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"a short admin record", [&] { run_nvme_admin(descriptor, record71, {}, authorise); }},
        {"data_len above the largest transfer",
         [&] { run_nvme_admin(descriptor, bytes_of(&over, sizeof over), {}, authorise); }},
        {"metadata",
         [&] { run_nvme_admin(descriptor, bytes_of(&with_metadata, sizeof with_metadata), {}, authorise); }},
        {"download data shorter than data_len",
         [&] { run_nvme_admin(descriptor, bytes_of(&download, sizeof download), QByteArray(100, 'x'), authorise); }},
        {"dxfer_len above the largest transfer",
         [&] { run_sg_io(descriptor, bytes_of(&sg_over, sizeof sg_over), ata16(0xEC, 0), {}, authorise); }},
        {"cmd_len 17",
         [&] {
             run_sg_io(descriptor, bytes_of(&sg_long_block, sizeof sg_long_block), QByteArray(17, '\x85'), {},
                       authorise);
         }},
        {"a scatter list",
         [&] { run_sg_io(descriptor, bytes_of(&sg_scatter, sizeof sg_scatter), ata16(0xEC, 0), {}, authorise); }},
        {"dxfer_len without a direction",
         [&] {
             run_sg_io(descriptor, bytes_of(&sg_no_direction, sizeof sg_no_direction), ata16(0xEC, 0), {}, authorise);
         }},
        {"a SCSI WRITE(16) block",
         [&] {
             run_sg_io(descriptor, bytes_of(&sg_read, sizeof sg_read), bytes_of(scsi_write, sizeof scsi_write), {},
                       authorise);
         }},
        {"an empty batch", [&] { run_nvme_batch(descriptor, 0, reading.descriptor(), mappings, authorise); }},
        {"a batch command that reads",
         [&] { run_nvme_batch(descriptor, 1, reading.descriptor(), mappings, authorise); }},
        {"a batch file without its data",
         [&] { run_nvme_batch(descriptor, 1, download_without_data.descriptor(), mappings, authorise); }},
        {"a batch in a pipe", [&] { run_nvme_batch(descriptor, 1, pipe_ends[0], mappings, authorise); }},
        {"a batch file that is not sealed against shrinking",
         [&] { run_nvme_batch(descriptor, 1, unsealed, mappings, authorise); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << " was carried";
        } catch (const Refusal& refusal) {
            EXPECT_STREQ(refusal.name(), ERROR_REFUSED) << c.what;
        }
    }
    EXPECT_TRUE(asked.empty()) << "nothing was sorted or authorised";
    EXPECT_TRUE(drive->captured().empty());
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::close(unsealed);
}

TEST_F(DeviceRequests, ABatchIsIssuedInOrderAndAnUnauthorisedOneSendsNothing)
{
    std::vector<std::uint8_t> image(3 * 4096);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    SharedBatchFile batch;
    batch.resize(3 * sizeof(NVME_PASS_THROUGH_CMD) + image.size());
    for (std::uint32_t piece = 0; piece < 3; ++piece) {
        auto command = admin(0x11, 4096, 1023);
        command.cdw11 = piece * 1024;
        batch.write(piece * sizeof command, &command, sizeof command);
    }
    batch.write(3 * sizeof(NVME_PASS_THROUGH_CMD), image.data(), image.size());

    std::vector<Action> asked;
    EXPECT_THROW(
        run_nvme_batch(descriptor, 3, batch.descriptor(), mappings, recording(asked, {Action::upgrade_firmware})),
        Refusal);
    EXPECT_TRUE(drive->captured().empty()) << "nothing was downloaded";

    drive->set_capture_data(true);
    const BatchAnswer answer = run_nvme_batch(descriptor, 3, batch.descriptor(), mappings, recording(asked));
    EXPECT_EQ(answer.issued, 3);
    EXPECT_EQ(answer.last_result, 0);
    const auto captured = drive->captured();
    ASSERT_EQ(captured.size(), 3u);
    for (std::size_t piece = 0; piece < 3; ++piece) {
        EXPECT_EQ(captured[piece].nvme.cdw11, piece * 1024);
        EXPECT_EQ(captured[piece].data_out, std::vector<std::uint8_t>(image.begin() + long(piece * 4096),
                                                                      image.begin() + long((piece + 1) * 4096)));
    }
}
