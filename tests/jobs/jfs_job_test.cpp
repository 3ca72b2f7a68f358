/*
 * Runs the "jfs" job on emulated drives and checks the messages it sends, the read commands that
 * reach the drive and the files it saves. The fixture puts a P4 drive with a 100000-byte log at
 * index 2 in the bay and moves the process into a scratch folder. The job reads the log in pieces
 * of 32768 bytes, and either sends each piece with a percentage or saves a file, translated on
 * request. It closes with a message numbered 1, or with another number when there is nothing to
 * read or the read fails.
 */
#include "disk/disk_cmd.h"
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/jobs/jfs_job.h"
#include "disk/record/parse.h"
#include "support/family_bay.h"
#include "support/worker_messages.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ondrel;
using namespace ondrel::emulator;
using Messages = std::vector<std::pair<int, std::string>>;

namespace {
// Picks the JFS reads out of the commands the drive has recorded and returns their cdw13, the byte
// offset, in the order sent. The top byte of cdw12 names the vendor function, and commands with a
// non-zero low half of cdw12 are skipped.
std::vector<std::uint64_t> jfs_offsets(const VirtualDrive& drive)
{
    std::vector<std::uint64_t> offsets;
    for (const auto& sent : drive.captured()) {
        if (sent.nvme.opcode == 0xF2 && (sent.nvme.cdw12 >> 24) == NVME_VU_READ_JFS_LOG &&
            (sent.nvme.cdw12 & 0xFFFF) == 0) {
            offsets.push_back(sent.nvme.cdw13);
        }
    }
    return offsets;
}

// Returns an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string log_of_lines(std::size_t bytes)
{
    std::string log;
    for (int line = 0; log.size() < bytes; ++line) {
        std::ostringstream text;
        text << "[0:" << std::hex << line << "h] event " << std::dec << line << "\n";
        log += text.str();
    }
    // Cuts the last line short so that the log has exactly the size asked for, which the offsets
    // and percentages below are worked out from.
    log.resize(bytes);
    return log;
}
}  // namespace

TEST(JfsRange, StartAndLengthArithmetic)
{
    // The columns are size, start, length, then the expected offset and remaining bytes. A length
    // of 0 means up to the end. A negative start counts back from the end: 100000 - 1000 = 99000
    // with 1000 left. A start beyond either end falls back to 0, but a start equal to the size
    // leaves nothing to read. A length above the size is cut to the size.
    const std::tuple<long long, long long, long long, long long, long long> cases[] = {
        {100000, 0, 0, 0, 100000},       {100000, -1000, 0, 99000, 1000},
        {100000, 200000, 0, 0, 100000},  {100000, 0, 5, 0, 5},
        {100000, 100000, 0, 0, 0},       {100000, 10, 200000, 10, 100000},
        {100000, -200000, 0, 0, 100000},
    };
    for (const auto& [size, start, length, offset, remaining] : cases) {
        const auto range = jobs::jfs_range(size, start, length);
        EXPECT_EQ(range.offset, offset) << start << " " << length;
        EXPECT_EQ(range.remaining, remaining) << start << " " << length;
    }
}

class JfsJob : public FamilyBayTest {
protected:
    void SetUp() override
    {
        FamilyBayTest::SetUp();
        previous_ = std::filesystem::current_path();
        scratch_ = std::filesystem::temp_directory_path() / ("ondrel-jfs-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process number may have left, as existing files
        // would change the names the job picks.
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        std::filesystem::current_path(scratch_);
        p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
        p4->content.jfs_logs[2] = log_of_lines(100000);
    }
    void TearDown() override
    {
        // Leave the folder before deleting it; otherwise the process would stand in a deleted
        // directory and current_path() would fail in the next SetUp.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(scratch_);
        FamilyBayTest::TearDown();
    }
    // The job takes its arguments by position: index, start, length, translate, save. The index is
    // fixed at 2, where SetUp stored the log.
    Messages jfs(DiskWorker& worker, long long start, long long length, bool translate, bool save)
    {
        WorkerMessages messages(worker);
        return run_job(worker, messages, "jfs", {2, start, length, translate, save});
    }
    std::shared_ptr<VtDrive> p4;
    std::filesystem::path previous_;
    std::filesystem::path scratch_;
};

TEST_F(JfsJob, StreamingReadsWholePiecesAndReportsPercentages)
{
    DiskCom worker(bay->node_of(*p4), "VT4-1");
    // Drops the commands sent while the worker was opened, so that only those of the job are
    // counted.
    p4->clear_captured();
    const Messages answer = jfs(worker, 0, 0, false, false);
    // 100000 bytes make three pieces of 32768 and one for the remaining 1696, plus the closing
    // message.
    ASSERT_EQ(answer.size(), 5u);
    std::vector<std::string> percents;
    std::string log;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(answer[i].first, 0);
        const Record piece = parse_record(answer[i].second);
        percents.push_back(piece.at("percent").as_text());
        log += piece.at("log").as_text();
    }
    // Percentages are rounded down: 32768 of 100000 is 32, 65536 is 65, 98304 is 98, and the last
    // piece gives 100.
    EXPECT_EQ(percents, (std::vector<std::string>{"32", "65", "98", "100"}));
    EXPECT_EQ(answer[4], (std::pair<int, std::string>{1, "Get JFS log finished!"}));
    EXPECT_EQ(jfs_offsets(*p4), (std::vector<std::uint64_t>{0, 32768, 65536, 98304}));
    // Only the first 100000 bytes are compared, as the last read is a whole piece and may run
    // beyond the log.
    EXPECT_EQ(log.substr(0, 100000), p4->content.jfs_logs[2]);
}

TEST_F(JfsJob, OffsetsFromNegativeStartsAndShortLengths)
{
    DiskCom worker(bay->node_of(*p4), "VT4-1");
    p4->clear_captured();
    EXPECT_EQ(jfs(worker, -1000, 0, false, false).size(), 2u);
    EXPECT_EQ(jfs_offsets(*p4), std::vector<std::uint64_t>{99000});
    p4->clear_captured();
    EXPECT_EQ(jfs(worker, 0, 5, false, false).size(), 2u) << "one whole piece";
    // A start at the very end leaves nothing to read, so the closing message comes alone and still
    // counts as a success.
    EXPECT_EQ(jfs(worker, 100000, 0, false, false), (Messages{{1, "Get JFS log finished!"}}));
}

TEST_F(JfsJob, SavingWithTranslationWritesTheTranslatedFileAndDropsTheRaw)
{
    DiskCom worker(bay->node_of(*p4), "VT4-1");
    const Messages answer = jfs(worker, 0, 0, true, true);
    ASSERT_GE(answer.size(), 6u);
    // With translation, reading fills only the first 90 percent: 32768 of 100000 gives 29 instead
    // of 32, and the fourth piece reaches 90. The translation reports the rest.
    EXPECT_EQ(answer[0], (std::pair<int, std::string>{0, "29"}));
    EXPECT_EQ(answer[3], (std::pair<int, std::string>{0, "90"}));
    EXPECT_EQ(answer.back().first, 1);
    const std::filesystem::path translated = answer.back().second;
    EXPECT_EQ(translated.filename(), "VT4-1-total-translate.txt");
    EXPECT_FALSE(std::filesystem::exists(translated.parent_path() / "VT4-1-total.txt"));
    const std::string text = read_file(translated);
    EXPECT_EQ(text.substr(0, 18), "[0:0] event 0\n[0:1");
    EXPECT_NE(text.find("[0:26] event 26\n"), std::string::npos);
}

TEST_F(JfsJob, SavingWithoutTranslationKeepsTheRawFileAndCountsNames)
{
    DiskCom worker(bay->node_of(*p4), "VT4-1");
    const Messages first = jfs(worker, 0, 0, false, true);
    // Without translation the reading has the full scale again, so the first piece reports 32.
    EXPECT_EQ(first[0], (std::pair<int, std::string>{0, "32"}));
    const std::filesystem::path raw = first.back().second;
    EXPECT_EQ(raw.filename(), "VT4-1-total.txt");
    EXPECT_EQ(read_file(raw).substr(0, 100000), p4->content.jfs_logs[2]);
    // The raw file of the first run still holds its name, so this run needs another one for its
    // own raw file. Removing the raw file after translation must hit that one and not the file
    // saved earlier.
    const Messages second = jfs(worker, 0, 0, true, true);
    EXPECT_EQ(std::filesystem::path(second.back().second).filename(), "VT4-1-total-translate.txt")
        << "the translated name is chosen independently";
    EXPECT_TRUE(std::filesystem::exists(raw.parent_path() / "VT4-1-total.txt"));
    EXPECT_FALSE(std::filesystem::exists(raw.parent_path() / "VT4-1-total(1).txt")) << "removed after translation";
}

TEST_F(JfsJob, AStopFlagEndsTheJobSilently)
{
    DiskCom worker(bay->node_of(*p4), "VT4-1");
    // Set before the job starts, so no piece is sent, nor a closing message. A caller that waits
    // for one would not get it after a stop.
    worker.jfs_stop = true;
    EXPECT_TRUE(jfs(worker, 0, 0, false, false).empty());
}

TEST_F(JfsJob, ProjectsAndWorkers)
{
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    DiskCom older(bay->node_of(*p3), "VT3-1");
    EXPECT_EQ(jfs(older, 0, 0, false, false), (Messages{{-1, "Read log failed(The feature not supported)!"}}));

    auto k8 = add_vt(VtProject::k8, VtMode::user, "VT8-1");
    k8->content.console_log = std::string(7000, 'u');
    DiskCom console(bay->node_of(*k8), "VT8-1");
    const Messages uart = jfs(console, 0, 0, false, false);
    EXPECT_EQ(uart.back(), (std::pair<int, std::string>{1, "Get uart log finished!"}));
    std::string text;
    // Leaves out the last message, which is plain text and not a record. Writing i + 1 < size()
    // instead of i < size() - 1 avoids wrapping round when the list is empty.
    for (std::size_t i = 0; i + 1 < uart.size(); ++i) {
        text += parse_record(uart[i].second).at("log").as_text();
    }
    EXPECT_EQ(text, k8->content.console_log);

    auto loader = add_vt(VtProject::p4, VtMode::loader, "VTL-1");
    loader->content.jfs_logs[2].clear();
    DiskBCom bcom(bay->node_of(*loader), "VTL-1");
    // An empty log is reported with its own number, 2, which is neither the success 1 nor the
    // failure -1.
    EXPECT_EQ(jfs(bcom, 0, 0, false, false), (Messages{{2, "Read JFS log size is 0!"}}));
    // The same worker sees the new log, so the size is asked for again by each job.
    loader->content.jfs_logs[2] = std::string(1000, 'j');
    EXPECT_EQ(jfs(bcom, 0, 0, false, false).back(),
              (std::pair<int, std::string>{1, "Get JFS log finished!Please check the log in the \"jfs-log\" folder"}));
    WorkerMessages messages(older);
    EXPECT_EQ(run_job(older, messages, "jfs", {2}).at(0).first, -1) << "missing arguments fail the job";
}

TEST_F(JfsJob, AConsoleLogThatNeverEndsStopsAtItsMaximum)
{
    auto k8 = add_vt(VtProject::k8, VtMode::user, "VT8-1");
    k8->content.console_log = "boot";
    // bufferSize 1: neither 0 nor the end mark, on every answer.
    k8->faults().add(answer_word(0, 1, vendor_feature_is(vendor_feature(NVME_VU_READ_CONSOLE_LOG, 0))));
    DiskCom worker(bay->node_of(*k8), "VT8-1");
    const Messages endless = jfs(worker, 0, 0, false, false);
    // The faulty answer never signals an end, so the job must give up by itself after 65536 pieces
    // and report -1.
    EXPECT_EQ(endless.back(),
              (std::pair<int, std::string>{-1, "Read log failed(the console log did not end within 65536 pieces)!"}));
    // Kept in a local copy so that begin and end belong to the same container.
    const auto sent_commands = k8->captured();
    const auto reads = std::count_if(sent_commands.begin(), sent_commands.end(), [](const auto& sent) {
        return sent.nvme.opcode == 0xF2 && (sent.nvme.cdw12 >> 24) == NVME_VU_READ_CONSOLE_LOG;
    });
    // One read command per piece, and not one more after the limit.
    EXPECT_EQ(static_cast<std::uint64_t>(reads), jobs::CONSOLE_LOG_MAX_PIECES);

    k8->faults().clear();
    EXPECT_EQ(jfs(worker, 0, 0, false, false).back(), (std::pair<int, std::string>{1, "Get uart log finished!"}))
        << "the worker stays usable";
}
