// The helper's device requests on an emulated bay in this process: a request is checked whole
// before anything is authorised, allocated or mapped, and what runs is what was checked.
#include "support/bay_fixture.h"

#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/client/shared_batch_file.h"
#include "helper/protocol/transfer_limits.h"
#include "helper/service/device_requests.h"

#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace ondrel;
using namespace ondrel::helper;

namespace {

// The explicit size keeps zero bytes inside the record, and the array owns a copy, so the record
// may change afterwards.
QByteArray bytes_of(const void* record, std::size_t size)
{
    return QByteArray(static_cast<const char*>(record), static_cast<int>(size));
}

// Piece 2 starts at dword 2048, which is byte 8192 of the image. cdw10 holds 4096 / 4 - 1 = 1023,
// so the count agrees with data_len.
NVME_PASS_THROUGH_CMD download_piece(std::uint32_t piece)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = 0x11;  // Firmware Image Download: dwords less one, then the dword offset
    command.data_len = 4096;
    command.cdw10 = 1023;
    command.cdw11 = piece * 1024;
    return command;
}

// A batch file as the client lays it out: the records, then from the next page the data.
void write_batch(SharedBatchFile& file, const std::vector<NVME_PASS_THROUGH_CMD>& commands,
                 const std::vector<std::uint8_t>& data)
{
    // The file gets its full size first, then both parts are written into it. The data of all
    // records lies in one run, in record order, so the second of three 4096-byte pieces begins
    // 4096 bytes after the data offset.
    file.resize(batch_data_offset(commands.size()) + data.size());
    file.write(0, commands.data(), commands.size() * sizeof(NVME_PASS_THROUGH_CMD));
    file.write(batch_data_offset(commands.size()), data.data(), data.size());
}

}  // namespace

// Gives each test an emulated NVMe drive, an open descriptor to it and the mappings a batch run
// needs. The checking functions are not given the drive's descriptor; only running a batch uses
// it.
class DeviceRequests : public BayTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as the drive is added to its bay and opened through
        // it.
        BayTest::SetUp();
        drive = add_nvme("HLPREQ01", "0000:03:00.0", "0000:00:1c.4");
        descriptor = bay->open_device("/dev/nvme0");
        ASSERT_GT(descriptor, 0);
    }
    void TearDown() override
    {
        // The descriptor belongs to the bay, so it is closed before the base class takes the bay
        // down.
        bay->close_device(descriptor);
        BayTest::TearDown();
    }

    std::shared_ptr<emulator::VirtualNvmeDrive> drive;
    int descriptor = -1;
    KeptBatchMappings mappings;
};

// Each input is built to be wrong in one respect, so that an earlier check does not hide the one
// meant.
TEST_F(DeviceRequests, MalformedRequestsAreRefusedWhenChecked)
{
    // This record is valid by itself. It is refused only through what comes with it: 100 bytes of
    // data instead of 4096, or a file with no room for the data.
    const auto download = download_piece(0);
    sg_io_hdr_t sg{};
    sg.interface_id = 'S';
    sg.dxfer_direction = SG_DXFER_FROM_DEV;
    sg.cmd_len = 16;
    sg.dxfer_len = 512;
    // The count of 1 in byte 6 matches dxfer_len 512, and the full 16 bytes match cmd_len. The
    // case that passes only 12 of them therefore fails on the block length alone.
    const std::uint8_t identify16[16] = {0x85, 0x0D, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0};

    NVME_PASS_THROUGH_CMD read_command{};
    read_command.opcode = 0x06;
    read_command.data_len = 4096;
    read_command.cdw10 = 1;
    // The file is complete, data area included, so the batch can be refused only because Identify
    // reads from the drive.
    SharedBatchFile reading;
    write_batch(reading, {read_command}, std::vector<std::uint8_t>(4096));
    SharedBatchFile without_data;
    without_data.resize(sizeof download);
    without_data.write(0, &download, sizeof download);
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // A whole download batch, but in a file its caller could still shrink under the helper's reads.
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    // Size and record are right, so only the missing seal is left to refuse. Without the seal the
    // caller could truncate the file, and touching a mapped page past the new end raises SIGBUS in
    // the helper.
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(::ftruncate(unsealed, static_cast<off_t>(batch_data_offset(1) + 4096)), 0);
    ASSERT_EQ(::pwrite(unsealed, &download, sizeof download, 0), static_cast<ssize_t>(sizeof download));

    struct Case {
        const char* what;
        std::function<void()> check;
    };
    // The lambdas capture by reference, so the records, files and descriptors above must stay
    // alive until the loop has run.
    const std::vector<Case> cases = {
        {"a short admin record", [&] { check_nvme_admin(QByteArray(71, '\0'), {}); }},
        {"download data shorter than data_len",
         [&] { check_nvme_admin(bytes_of(&download, sizeof download), QByteArray(100, 'x')); }},
        {"data sent with a command that reads",
         [&] { check_nvme_admin(bytes_of(&read_command, sizeof read_command), QByteArray(4096, 'x')); }},
        {"a short sg_io_hdr", [&] { check_sg_io(QByteArray(87, '\0'), bytes_of(identify16, 16), {}); }},
        {"cmd_len that does not describe the block",
         [&] { check_sg_io(bytes_of(&sg, sizeof sg), bytes_of(identify16, 12), {}); }},
        {"an empty batch", [&] { check_nvme_batch(0, reading.descriptor()); }},
        {"a batch command that reads", [&] { check_nvme_batch(1, reading.descriptor()); }},
        {"a batch file without its data", [&] { check_nvme_batch(1, without_data.descriptor()); }},
        {"a batch in a pipe", [&] { check_nvme_batch(1, pipe_ends[0]); }},
        {"a batch file that is not sealed against shrinking", [&] { check_nvme_batch(1, unsealed); }},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(c.check(), Refusal) << c.what;
    }
    // Checking alone must not send a command, whether the request is refused early or late.
    EXPECT_TRUE(drive->captured().empty());
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::close(unsealed);
}

// The records are read when the batch is checked; a caller that rewrites them before the batch
// runs (to a format, say) changes nothing but the data the checked commands send.
TEST_F(DeviceRequests, ABatchRunsTheCommandsThatWereCheckedInOrder)
{
    std::vector<std::uint8_t> image(3 * 4096);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The dword offsets 0, 1024 and 2048 tell the pieces apart when the captured order is compared
    // below.
    const std::vector<NVME_PASS_THROUGH_CMD> pieces = {download_piece(0), download_piece(1), download_piece(2)};
    SharedBatchFile batch;
    write_batch(batch, pieces, image);
    const CheckedBatch checked = check_nvme_batch(3, batch.descriptor());
    // The actions form a set, so three pieces of the same kind ask for one authorisation, not
    // three.
    EXPECT_EQ(checked.actions, std::set<Action>{Action::upgrade_firmware});

    NVME_PASS_THROUGH_CMD format{};
    format.opcode = 0xF0;
    format.cdw12 = 0x04000000;
    const std::vector<NVME_PASS_THROUGH_CMD> rewritten = {format, format, format};
    // Only the records at the start of the file are overwritten; the image begins at a later page
    // and stays as it was.
    batch.write(0, rewritten.data(), rewritten.size() * sizeof format);

    // Capturing data has to be on before the batch runs, or the comparison of data_out would have
    // nothing to look at.
    drive->set_capture_data(true);
    const BatchAnswer answer = run_nvme_batch(descriptor, checked, mappings);
    EXPECT_EQ(answer.issued, 3);
    EXPECT_EQ(answer.last_result, 0);
    const auto captured = drive->captured();
    // This one must stop the test, since the loop below indexes three entries.
    ASSERT_EQ(captured.size(), 3u);
    // For piece 1 this expects offset 1024 and image bytes 4096 to 8191, sent with the checked
    // opcode and not the rewritten 0xF0.
    for (std::size_t piece = 0; piece < 3; ++piece) {
        EXPECT_EQ(captured[piece].nvme.opcode, 0x11);
        EXPECT_EQ(captured[piece].nvme.cdw11, piece * 1024);
        EXPECT_EQ(captured[piece].data_out, std::vector<std::uint8_t>(image.begin() + long(piece * 4096),
                                                                      image.begin() + long((piece + 1) * 4096)));
    }
}
