/*
 * Checks how download_microcode cuts a firmware image into commands on NVMe and on SATA. On NVMe
 * the image goes out in zero-padded chunks of 4096 bytes, followed by a version header of the same
 * size and a commit, and it takes effect at the next reset. On SATA it goes out in chunks of up to
 * 65536 bytes, padded to whole sectors, without a header. A refused chunk ends the download, so
 * the captured commands show how far it got.
 */
#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "emulator/firmware_image.h"
#include "support/bay_fixture.h"

#include <cstring>

using namespace ondrel;

namespace {
// Since 7 is odd, 256 bytes in a row take 256 different values, and bytes displaced within a chunk
// are noticed. The pattern then repeats, so full chunks look alike and their order has to be
// checked by offset.
Bytes patterned(std::size_t size)
{
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}
}  // namespace

class NvmeDownload : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        drive = add_nvme("SN1", "0000:03:00.0", "0000:00:1c.4");
        drive->set_capture_data(true);
    }
    // Opcode 0x11 downloads a piece of the image, and cdw11 is its offset in units of four bytes,
    // so chunks of 4096 bytes lie 1024 apart. The version header uses the same opcode and appears
    // as the last offset.
    std::vector<std::uint32_t> chunk_offsets() const
    {
        std::vector<std::uint32_t> offsets;
        for (const auto& sent : drive->captured()) {
            if (sent.nvme.opcode == 0x11) {
                offsets.push_back(sent.nvme.cdw11);
            }
        }
        return offsets;
    }
    std::shared_ptr<emulator::VirtualNvmeDrive> drive;
};

TEST_F(NvmeDownload, WorkedSizesOfAMillionByteImage)
{
    DiskBase base("/dev/nvme0");
    const Bytes image = patterned(1000000);
    base.download_microcode(image, "1.4.1");

    const auto sent = drive->captured();
    // 1000000 / 4096 is a little over 244, so there are 245 image chunks, then the header and the
    // commit.
    ASSERT_EQ(sent.size(), 245u + 1 + 1);
    for (std::size_t i = 0; i < 246; ++i) {
        EXPECT_EQ(sent[i].nvme.opcode, 0x11);
        // The length is given in units of four bytes, less one: 4096 / 4 - 1 = 1023.
        EXPECT_EQ(sent[i].nvme.cdw10, 1023u);
        EXPECT_EQ(sent[i].nvme.cdw11, i * 1024);
        EXPECT_EQ(sent[i].nvme.data_len, 4096u);
        EXPECT_EQ(sent[i].nvme.cdw12, 0u) << "the feature value does not reach the drive";
    }
    EXPECT_EQ(sent[245].nvme.cdw11, 250880u) << "header just past the padded image";
    EXPECT_EQ(sent.back().nvme.opcode, 0x10);
    // The commit action starts at bit 3 and the slot takes the bits below, so 8 is action 1 with
    // slot 0: store the image and activate it at the next reset.
    EXPECT_EQ(sent.back().nvme.cdw10, 8u);
    EXPECT_EQ(sent.back().nvme.data_len, 0u);

    // The drive holds the padded image followed by the header.
    const auto& staged = drive->staged_image();
    // 245 chunks of 4096 bytes are 1003520, so the last 3520 bytes of the image part are padding.
    ASSERT_EQ(staged.size(), 1003520u + 4096u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), staged.begin()));
    EXPECT_TRUE(std::all_of(staged.begin() + 1000000, staged.begin() + 1003520, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(NvmeDownload, EdgeSizes)
{
    DiskBase base("/dev/nvme0");
    base.download_microcode(Bytes{}, "");
    EXPECT_EQ(chunk_offsets(), std::vector<std::uint32_t>{0}) << "only the header";

    drive->clear_captured();
    base.download_microcode(patterned(4097), "");
    // 4097 bytes need two chunks, at 0 and 1024, and the header follows at 2048.
    EXPECT_EQ(chunk_offsets(), (std::vector<std::uint32_t>{0, 1024, 2048}));
    const auto second = drive->captured()[1].data_out;
    EXPECT_EQ(second[0], patterned(4097)[4096]);
    EXPECT_TRUE(std::all_of(second.begin() + 1, second.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(NvmeDownload, ProductVersionHeaderBytes)
{
    const OpalBinHeader header = NvmeBase::get_product_version("1.4.1");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    // The version text starts at byte 12 and has eight bytes of room, filled up with zeros.
    const Bytes expected = {0x0F, 0xC0, 0xBE, 0xBA, 0x14, 0, 0, 0, 0, 0, 0, 0, 0x31, 0x2E, 0x34, 0x2E, 0x31, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes, bytes + 20), expected);
    EXPECT_TRUE(std::all_of(bytes + 20, bytes + 4096, [](std::uint8_t b) { return b == 0; }));
    EXPECT_NO_THROW(NvmeBase::get_product_version("12345678"));
    EXPECT_THROW(NvmeBase::get_product_version("123456789"), product_version_error);
    // Eight characters but ten bytes, so the limit of eight is exceeded.
    EXPECT_THROW(NvmeBase::get_product_version("1.2.3.\xc3\xa9\xc3\xa9"), product_version_error)
        << "bytes, not letters";
}

TEST_F(NvmeDownload, AnOversizedVersionFailsBeforeAnyChunkIsSent)
{
    DiskBase base("/dev/nvme0");
    // The header goes out last but must be built first, otherwise a bad version would leave a
    // half-finished download on the drive.
    EXPECT_THROW(base.download_microcode(patterned(10000), "V1.2.3.4.5"), product_version_error);
    EXPECT_TRUE(drive->captured().empty());
}

TEST_F(NvmeDownload, ARefusedChunkStopsAtOnce)
{
    DiskBase base("/dev/nvme0");
    // Lets three chunks pass and refuses the fourth. The status reaches the caller unchanged, Do
    // Not Retry bit included: 0x4006 is 16390. The whole image would have taken ten chunks.
    drive->faults().add({emulator::FaultKind::nvme_status, 0x4006, emulator::opcode_is(0x11), 3});
    try {
        base.download_microcode(patterned(40000), "1.0");
        ADD_FAILURE();
    } catch (const report_driver_error& error) {
        EXPECT_EQ(error.code().number(), 16390);
    }
    EXPECT_EQ(chunk_offsets(), (std::vector<std::uint32_t>{0, 1024, 2048, 3072})) << "nothing after the refused chunk";
}

TEST_F(NvmeDownload, ARefusedCommitLeavesChunksAndHeaderSent)
{
    DiskBase base("/dev/nvme0");
    // The fault waits for the commit, so two image chunks and the header at 2048 have been sent by
    // then, but no image is pending.
    drive->faults().add({emulator::FaultKind::nvme_status, 0x4106, emulator::opcode_is(0x10)});
    EXPECT_THROW(base.download_microcode(patterned(8192), "1.0"), report_driver_error);
    EXPECT_EQ(chunk_offsets(), (std::vector<std::uint32_t>{0, 1024, 2048}));
    EXPECT_FALSE(drive->commit_pending());
}

TEST_F(NvmeDownload, TheCommittedImageTakesEffectAtTheNextReset)
{
    DiskBase base("/dev/nvme0");
    base.download_microcode(emulator::make_firmware_image({"2.0", "CFG-B"}, 20000), "PV2");
    EXPECT_EQ(base.read_identify().at("product version").as_text(), "1.0") << "nothing changes before the reset";
    drive->reset();
    EXPECT_EQ(base.read_identify().at("product version").as_text(), "2.0");
    EXPECT_EQ(drive->configuration(), "CFG-B");
    // PV2 comes from the version header, while the product version in the identify record comes
    // from the image itself and is 2.0.
    EXPECT_EQ(drive->product_version(), "PV2");
}

TEST_F(NvmeDownload, ACommitThatNeedsAResetToActivateIsACommittedImage)
{
    DiskBase base("/dev/nvme0");
    // The drive answers a commit with these when it took the image but needs a reset to run it, so
    // they must not be reported as a failure.
    for (const std::uint16_t status : std::vector<std::uint16_t>{0x10B, 0x110, 0x111}) {
        SCOPED_TRACE(status);
        drive->commit_status = status;
        EXPECT_NO_THROW(base.download_microcode(emulator::make_firmware_image({"2.0", "CFG-B"}, 20000), "PV2"));
        EXPECT_TRUE(drive->commit_pending());
    }
    drive->commit_status = 0x4110;  // the same code with Do Not Retry is still the answer of a commit
    EXPECT_NO_THROW(base.download_microcode(emulator::make_firmware_image({"2.0", "CFG-B"}, 20000), "PV2"));
    // Moves one of these statuses from the commit to a chunk, where it has to count as an error.
    drive->faults().add({emulator::FaultKind::nvme_status, 0x10B, emulator::opcode_is(0x11)});
    EXPECT_THROW(base.download_microcode(patterned(8192), "1.0"), report_driver_error) << "only a commit may answer so";
}

class SataDownload : public BayTest {};

TEST_F(SataDownload, A150000ByteImageGoesOutInThreeChunksWithBlockOffsets)
{
    auto drive = add_sata("S1", "sda");
    DiskBase base("/dev/sg0");
    const Bytes image = patterned(150000);
    base.download_microcode(image, "1.4.1");  // the version stays with NVMe

    const auto sent = drive->captured();
    ASSERT_EQ(sent.size(), 3u);
    // Two full chunks cover 131072 bytes. The remaining 18928 are padded to 37 sectors, which is
    // 18944.
    const std::vector<unsigned> lengths = {65536, 65536, 18944};
    // Byte 4 is the sector count, 0x80 for 128 and 0x25 for 37. The offset in sectors lies in
    // bytes 6 and 7, low byte first: 0, then 128, then 256 as 0x00 0x01.
    const std::vector<std::vector<std::uint8_t>> blocks = {
        {0xA1, 0x0A, 0x26, 0x03, 0x80, 0x00, 0x00, 0x00, 0xE0, 0x92, 0x00, 0x00},
        {0xA1, 0x0A, 0x26, 0x03, 0x80, 0x00, 0x80, 0x00, 0xE0, 0x92, 0x00, 0x00},
        {0xA1, 0x0A, 0x26, 0x03, 0x25, 0x00, 0x00, 0x01, 0xE0, 0x92, 0x00, 0x00},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].dxfer_len, lengths[i]);
        EXPECT_EQ(std::vector<std::uint8_t>(sent[i].cdb.begin(), sent[i].cdb.begin() + 12), blocks[i]);
    }
    Bytes padded = image;
    padded.resize(150016, 0);
    EXPECT_EQ(drive->microcode(), padded) << "no version header on SATA";
}

TEST_F(SataDownload, ARefusedChunkStopsAtOnce)
{
    auto drive = add_sata("S1", "sda");
    // The first chunk passes and the second is refused, so two commands arrive out of the five
    // that 300000 bytes would need.
    drive->faults().add({emulator::FaultKind::ata_error, 4, emulator::opcode_is(0x92), 1});
    try {
        DiskBase("/dev/sg0").download_microcode(patterned(300000));
        ADD_FAILURE();
    } catch (const report_device_error& error) {
        EXPECT_EQ(error.code().number(), -2);
    }
    EXPECT_EQ(drive->captured().size(), 2u);
}
