// The drive commands of ondrel-cli against the emulated bay, in text and in JSON.
#include "cli_bay.h"

#include "disk/analysis/analysis_archive.h"
#include "disk/disk_cmd.h"
#include "emulator/sata_family/sx_firmware.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "support/meeting_point.h"
#include "upgrade/package_signature.h"
#include "utils/ed25519.h"
#include "utils/signal_name.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <set>
#include <sstream>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using namespace ondrel;
using namespace ondrel::emulator;
using Json = nlohmann::ordered_json;

namespace {

// Runs the drive commands through cli() on emulated drives and checks exit status, output, files
// and what the drive itself holds afterwards. DriveCommands shares one set of four drives among
// its tests; in UpgradeCommand each test adds its drives and seals packages to match what info
// reports of them. Trouble comes in through callbacks: a drive fault sees the commands a drive
// receives and can fail one, raise a signal or set a flag, and a write fault picks files by name.
// Write faults are removed before the next ordinary command, and tests that raise signals hold a
// StrayInterrupts.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Reads in binary so that the length is the file's size in bytes. A file that cannot be opened
// gives an empty string and no error, so callers check for content or compare with a known text.
std::string read_file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Used both for catching stray signals and for the test that goes through every signal, so a
// signal added here is covered by both.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While it lives, a signal that asks the program to end and reaches the test itself (none should)
// is caught and counted instead of ending the test program.
class StrayInterrupts {
public:
    StrayInterrupts()
    {
        // The counter is static and would otherwise still hold what an earlier test counted.
        count = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { ++count; };
        sigemptyset(&action.sa_mask);
        for (std::size_t index = 0; index < std::size(ENDING_SIGNALS); ++index) {
            // The action found is kept under the signal's own index, which is how the destructor
            // gives each signal its own handler back.
            sigaction(ENDING_SIGNALS[index], &action, &previous_[index]);
        }
    }
    ~StrayInterrupts()
    {
        for (std::size_t index = 0; index < std::size(ENDING_SIGNALS); ++index) {
            sigaction(ENDING_SIGNALS[index], &previous_[index], nullptr);
        }
    }
    // A copy would put the old handlers back when it ends, while the other object still relies on
    // its own being in place.
    StrayInterrupts(const StrayInterrupts&) = delete;
    StrayInterrupts& operator=(const StrayInterrupts&) = delete;

    // Static because a signal handler gets no object to work on, and of the type the language lets
    // a handler write to.
    static inline volatile std::sig_atomic_t count = 0;

private:
    struct sigaction previous_[std::size(ENDING_SIGNALS)]{};
};

// A drive "fault" that fails nothing: `signal_number` reaches the process (`times` times) when the
// drive receives its first command with this NVMe opcode.
Fault signal_at_opcode(std::uint8_t opcode, int signal_number, int times = 1)
{
    // Shared, because the callback may be copied along with the fault, and all copies must agree
    // on whether the signal has been sent.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    return Fault(FaultKind::nvme_status, 0, [sent, opcode, signal_number, times](const CommandView& command) {
        // The opcode is tested first, so other commands do not use up the flag. exchange() returns
        // false to the first matching command only; later ones find it set and pass without a
        // signal.
        if (command.nvme && command.opcode == opcode && !sent->exchange(true)) {
            for (int round = 0; round < times; ++round) {
                std::raise(signal_number);
            }
        }
        // False means that the fault does not apply: the drive answers this command as usual.
        return false;
    });
}

// The technician presses Ctrl-C when the drive receives its first command with this opcode.
Fault ctrl_c_at_opcode(std::uint8_t opcode)
{
    return signal_at_opcode(opcode, SIGINT);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa", at 0 and at 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// The bay for the tests that do not flash: two NVMe drives in user mode, a SATA drive in its
// loader, and a SATA drive of another maker that the commands must leave out. Tests that need a
// failure add it to one of these drives.
class DriveCommands : public CliBayTest {
protected:
    void SetUp() override
    {
        CliBayTest::SetUp();
        p3 = add_vt(VtProject::p3, VtMode::user, "P3CLI001");
        p4 = add_vt(VtProject::p4, VtMode::user, "P4CLI001");
        s6 = add_sx(SxProject::s6, SxMode::loader, "S6CLI001");
        foreign = add_sata("FOREIGN1", "sd" + std::string(1, 'd'));
    }

    // The same objects the bay serves, so a test can add faults or change contents before a
    // command and compare the drive's own values with what the command printed.
    std::shared_ptr<VtDrive> p3, p4;
    std::shared_ptr<SxDrive> s6;
    std::shared_ptr<VirtualSataDrive> foreign;
};

TEST_F(DriveCommands, ListShowsEveryDriveOfTheMakerAndTheDevicesLeftOut)
{
    const CliResult json = cli({"list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json document = json.json();
    ASSERT_EQ(document["drives"].size(), 3u) << json.out;
    // Keyed by serial number so that the checks below do not depend on the order of the list. The
    // size check above comes first, because [] on the map would quietly make an empty entry for a
    // drive that is not there.
    std::map<std::string, Json> by_serial;
    for (const Json& drive : document["drives"])
        by_serial[drive["serial"].get<std::string>()] = drive;
    EXPECT_EQ(by_serial["P3CLI001"]["group"], "user");
    EXPECT_EQ(by_serial["P3CLI001"]["bus"], "NVMe");
    EXPECT_EQ(by_serial["P3CLI001"]["node"], bay->node_of(*p3));
    EXPECT_EQ(by_serial["P3CLI001"]["project"], "P3");
    EXPECT_EQ(by_serial["P3CLI001"]["product_version"], p3->product_version());
    EXPECT_EQ(by_serial["S6CLI001"]["group"], "loader");
    EXPECT_EQ(by_serial["S6CLI001"]["mode"], "loader");
    EXPECT_EQ(by_serial["S6CLI001"]["bus"], "SATA");
    ASSERT_EQ(document["left_out"].size(), 1u);
    EXPECT_EQ(document["left_out"][0]["node"], bay->node_of(*foreign));
    // A device is not dropped silently: the entry must carry a reason.
    EXPECT_FALSE(document["left_out"][0]["user_failure"].get<std::string>().empty());

    const CliResult text = cli({"list"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "NODE")) << text.out;
    EXPECT_TRUE(contains(text.out, "P4CLI001"));
    EXPECT_TRUE(contains(text.out, "Left out:"));
    EXPECT_TRUE(contains(text.out, bay->node_of(*foreign)));
    EXPECT_TRUE(std::filesystem::exists(root / "log")) << "the scan is logged in the sealed main log";
}

TEST_F(DriveCommands, ListReadsTheDrivesBasicInformationAtTheSameTime)
{
    // Only the basic information reads an NVMe drive's configuration: there each of the two NVMe
    // drives waits until both are reading it.
    MeetingPoint both(2, 15000);
    for (const auto& drive : {p3, p4}) {
        drive->faults().add(Fault(
            FaultKind::nvme_status, 0,
            [&both](const CommandView& command) {
                // Were the drives read one after the other, the first would wait here with no
                // second one to join it, and met() would be false below. The callback refers to
                // the local meeting point, so these drives must get no command after the test body
                // ends.
                if (command.nvme && command.feature == vendor_feature(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0))
                    both.arrive();
                return false;  // the drive answers as usual
            },
            0, -1));
    }
    const CliResult listed = cli({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(both.met()) << "the two drives were read at the same time";
    std::vector<std::string> serials;
    const Json document = listed.json();
    for (const Json& drive : document["drives"]) {
        serials.push_back(drive["serial"]);
        EXPECT_FALSE(drive.contains("problem")) << drive.dump();
    }
    // Compared as a whole, so the order counts as well as the names, although the two NVMe drives
    // are read at the same time and may finish in either order.
    EXPECT_EQ(serials, (std::vector<std::string>{"P3CLI001", "P4CLI001", "S6CLI001"}))
        << "the drives in user mode, then the loader, each group by serial number";
}

TEST_F(DriveCommands, InformationJobsPrintTheRecordReadablyAndAsJson)
{
    // One P4 drive answers all of these jobs. The journal is not among them, as jfs writes to a
    // file and has its own tests.
    for (const std::string job :
         {"info", "smart", "bbt", "pec", "unecc", "die", "events", "panic", "vpd", "ftl", "spb", "health"}) {
        const CliResult json = cli({job, "--json", "P4CLI001"});
        ASSERT_EQ(json.status, 0) << job << ": " << json.err;
        const Json document = json.json();
        EXPECT_EQ(document["job"], job);
        EXPECT_EQ(document["serial"], "P4CLI001");
        EXPECT_EQ(document["code"], 0);
        EXPECT_FALSE(document["record"].is_null()) << job;
    }
    // Three other spellings of --json: the short option with its value apart, the long one with an
    // equals sign, and -j.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"smart", "-o", "json", "P3CLI001"},
                                                 {"smart", "--output-format=json", "P3CLI001"},
                                                 {"smart", "-j", "P3CLI001"}}) {
        const CliResult result = cli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.json()["job"], "smart") << "the output options of the common drive tools work too";
    }
    // The drive is named by its node here and found just as it is by its serial number.
    const CliResult info = cli({"info", bay->node_of(*p3)});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "serial number: P3CLI001")) << info.out;
    EXPECT_TRUE(contains(info.out, "product version: " + p3->product_version())) << info.out;
}

TEST_F(DriveCommands, FailuresAndUsageErrorsHaveTheirExitStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 stands for a command line that makes no sense, 1 for a proper command that failed.
    // So jfs on a P3 drive or smart on a drive in its loader gives 1, while jfs with an index of 7
    // gives 2 although the P4 drive supports the journal.
    const std::vector<Case> cases = {
        {{"smart", "NOSUCHDRIVE"}, 1, "no drive of the maker"},
        {{"smart"}, 2, "which drive?"},
        {{"smart", "--bogus", "P3CLI001"}, 2, "unknown option"},
        {{"analyze", "P3CLI001", "--all"}, 2, "either a drive or --all"},
        {{"jfs", "--index=7", "P4CLI001"}, 2, "--index takes 0, 1 or 2"},
        {{"list", "-o", "xml"}, 2, "output format"},
        {{"list", "--bay", "24"}, 2, "it needs --demo"},
        {{"list", "--demo", "--bay", "12"}, 2, "unknown bay '12'"},
        {{"list", "--demo", "--bay"}, 2, "--bay needs a value"},
        {{"jfs", "P3CLI001"}, 1, "not supported"},
        {{"smart", "S6CLI001"}, 1, "Unsupported instruction!"},
        {{"smart", ""}, 2, "the serial number or node is empty"},
        {{"upgrade", "P3CLI001", "--all"}, 2, "either a drive or --all"},
        {{"upgrade"}, 2, "which drive?"},
        {{"health", "p3cli001"}, 0, ""},  // serials in any letter case
    };
    for (const Case& item : cases) {
        const CliResult result = cli(item.args);
        EXPECT_EQ(result.status, item.status) << item.args.front() << " " << result.err;
        // The last case has an empty message, which is found in any text, so for that one only the
        // status is tested.
        EXPECT_TRUE(contains(result.err, item.message)) << result.err;
    }
    const CliResult json = cli({"smart", "--json", "S6CLI001"});
    EXPECT_EQ(json.status, 1);
    // The job's own code is not the exit status: here the document says -2 while the command ends
    // with 1.
    EXPECT_EQ(json.json()["code"], -2) << "the JSON document is still printed for a failed job";
}

TEST_F(DriveCommands, CommonOptionsMayComeBeforeTheCommand)
{
    // cli() puts --workdir right after the first argument: here before the command, too.
    const CliResult listed = cli({"--json", "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_FALSE(listed.json()["drives"].empty());
    const CliResult health = cli({"--output-format=json", "health", "P3CLI001"});
    ASSERT_EQ(health.status, 0) << health.err;
    EXPECT_EQ(health.json()["job"], "health");
    // With an option in front, the word after it is still taken as the command, and an unknown one
    // is a usage error.
    EXPECT_EQ(cli({"--json", "nosuchcommand"}).status, 2);
}

TEST_F(DriveCommands, EveryDriveCommandHasHelp)
{
    // Help needs no drive: upgrade alone ends with status 2 and asks which drive, but with --help
    // it ends with 0.
    for (const std::string command : {"list", "info", "health", "analyze", "upgrade", "jfs"}) {
        const CliResult result = cli({command, "--help"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_TRUE(contains(result.out, "Usage: ondrel-cli " + command)) << result.out;
        EXPECT_TRUE(contains(result.out, "--workdir DIR")) << command;
    }
}

TEST_F(DriveCommands, AnalyzeWritesTheSealedArchiveOfEveryJob)
{
    const CliResult result = cli({"analyze", "--json", "P4CLI001"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json analysis = result.json()["analyses"][0];
    EXPECT_TRUE(analysis["succeeded"].get<bool>());
    const std::filesystem::path archive = analysis["archive"].get<std::string>();
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(archive.filename(), "P4CLI001.vda");
    // The archive lies two levels below: analyze, then one folder, then <serial>.vda.
    EXPECT_EQ(archive.parent_path().parent_path().filename(), "analyze");
    // The twelve jobs of an analysis. health is not one of them, and jfs is, although it is a
    // command of its own elsewhere.
    const std::vector<std::string> keys = {"info",   "smart", "bbt", "pec", "unecc", "die",
                                           "events", "panic", "vpd", "ftl", "spb",   "jfs"};
    for (const std::string& key : keys)
        EXPECT_TRUE(analysis["jobs"].contains(key)) << key;
    EXPECT_EQ(analysis["jobs"]["jfs"], 0);
}

TEST_F(DriveCommands, AnalyzeAllAnalysesEveryDrive)
{
    // The loader drive is included although it refuses jobs such as smart; what a drive does not
    // offer must not make the command fail.
    const CliResult result = cli({"analyze", "--all"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string serial : {"P3CLI001", "P4CLI001", "S6CLI001"}) {
        EXPECT_TRUE(contains(result.out, serial + ": analysed, archive ")) << result.out;
    }
    // A progress bar redraws its line with a carriage return. The output here is a string stream,
    // so none may appear.
    EXPECT_TRUE(result.out.find('\r') == std::string::npos) << "no progress bar when the output is not a terminal";
}

TEST_F(DriveCommands, JfsStreamsTheJournalIntoTheFile)
{
    const CliResult result = cli({"jfs", "--json", "--out", (root / "journal.txt").string(), "P4CLI001"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json document = result.json();
    EXPECT_TRUE(document["succeeded"].get<bool>());
    EXPECT_EQ(document["message"], "Get JFS log finished!");
    const std::string journal = read_file_text(root / "journal.txt");
    EXPECT_FALSE(journal.empty());
    // The reported count must match the size of the file on disk.
    EXPECT_EQ(document["bytes"].get<std::size_t>(), journal.size());
}

namespace {

// Whether a command is one of the drive's journal reads (its size query first, then the pieces).
bool is_journal_read(const CommandView& command)
{
    // The shift drops the low byte of the feature and leaves the vendor function, so a feature of
    // 0x4501 would give 0x45. The low byte is ignored, and the size query and the pieces are
    // matched alike.
    return command.nvme && (command.feature >> 8) == static_cast<std::uint32_t>(NVME_VU_READ_JFS_LOG);
}

}  // namespace

TEST_F(DriveCommands, JfsThatDoesNotFinishLeavesAnExistingFileAsItWas)
{
    StrayInterrupts stray;
    // Longer than one piece, so that a read can break off after data has been written. No --index
    // is given below, and the last check of the test shows that the command then reads log 2.
    p4->content.jfs_logs[2] = std::string(100000, 'j');  // four pieces
    const std::filesystem::path out_folder = root / "out";
    const std::filesystem::path file = out_folder / "journal.txt";
    const std::string old_journal = "the journal of an earlier read\n";
    struct Case {
        const char* what;
        std::function<void()> arm;
    };
    // Each case stops the read at another place: the drive, the user and the disk. In the first,
    // the 2 lets the size query and the first piece through before the drive begins to fail.
    const Case cases[] = {
        {"the drive fails after the first piece",
         [&] { p4->faults().add(Fault(FaultKind::nvme_status, 0x4006, is_journal_read, 2)); }},
        {"Ctrl-C after the first piece",
         [&] {
             auto reads = std::make_shared<std::atomic<int>>(0);
             p4->faults().add(Fault(FaultKind::nvme_status, 0, [reads](const CommandView& command) {
                 // Read 1 is the size query and read 2 the first piece, so the signal comes while
                 // that piece is being fetched. The piece itself is still answered, because the
                 // callback returns false.
                 if (is_journal_read(command) && ++*reads == 2)
                     std::raise(SIGINT);
                 return false;
             }));
         }},
        {"the disk is full",
         [] {
             install_write_fault([](const std::filesystem::path& path) {
                 // rfind with position 0 tests whether the name starts with this text. Only the
                 // temporary file of the journal fails; the logs can still be written, so the
                 // failure seen is the journal's own.
                 return path.filename().string().rfind("journal.txt.tmp-", 0) == 0 ? ENOSPC : 0;
             });
         }},
    };
    for (const Case& c : cases) {
        // Written anew in each round, so that damage done in one case cannot pass into the next.
        write_text("out/journal.txt", old_journal);
        c.arm();
        const CliResult result = cli({"jfs", "--json", "--out", file.string(), "P4CLI001"});
        // Both kinds of fault are cleared whichever one the case armed, before the checks and
        // before the next round starts.
        p4->faults().clear();
        install_write_fault({});
        EXPECT_EQ(result.status, 1) << c.what << ": " << result.err;
        EXPECT_FALSE(result.err.empty()) << c.what;
        EXPECT_EQ(read_file_text(file), old_journal) << c.what;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out_folder)) {
            names.push_back(entry.path().filename().string());
        }
        // The listing must be exactly the old file, which also catches a leftover temporary file
        // whatever its ending.
        EXPECT_EQ(names, std::vector<std::string>{"journal.txt"}) << c.what << ": no temporary file is left";
        if (!result.out.empty()) {
            const Json document = result.json();
            // A failed command may print either of two documents: one with "error" and the
            // command's name, or the usual result with a null file. The checks after this point
            // fit only the second.
            if (document.contains("error")) {
                EXPECT_EQ(document["command"], "jfs") << c.what << ": the failure as a document";
                continue;
            }
            EXPECT_TRUE(document["file"].is_null()) << c.what;
            // More than zero shows that the read had begun, so the old file survived a real
            // interruption and not a refusal at the start.
            EXPECT_GT(document["bytes"].get<std::size_t>(), 0U) << c.what << ": a piece was written first";
        }
    }
    EXPECT_EQ(StrayInterrupts::count, 0) << "Ctrl-C reached the command";

    // With all faults gone the same command must succeed and replace the old file.
    const CliResult whole = cli({"jfs", "--json", "--out", file.string(), "P4CLI001"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Compares the first 100000 characters, the length set above, and leaves open whether anything
    // follows them.
    EXPECT_EQ(read_file_text(file).substr(0, 100000), p4->content.jfs_logs[2]);
}

TEST_F(DriveCommands, CtrlCStopsTheAnalysesAfterTheirCurrentJobWithoutArchives)
{
    StrayInterrupts stray;
    p3->faults().add(ctrl_c_at_opcode(0x02));  // the first log page of its analysis
    const CliResult result = cli({"analyze", "--json", "--all"});
    EXPECT_EQ(StrayInterrupts::count, 0) << "Ctrl-C reached the command";
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "Interrupted: stopping each analysis after its current job")) << result.err;
    EXPECT_TRUE(contains(result.err, "ondrel-cli analyze: interrupted")) << result.err;
    const Json document = result.json();
    // The drives are analysed together, so it is not fixed which of the others had finished when
    // the signal came. The test therefore checks a relation that holds either way, an archive
    // exactly where the analysis succeeded. Only P3CLI001 is certain to have been stopped, as the
    // signal comes from within its own analysis.
    for (const Json& analysis : document["analyses"]) {
        // A drive whose analysis had ended before Ctrl-C keeps its archive; no other has one.
        EXPECT_EQ(analysis["succeeded"].get<bool>(), !analysis["archive"].is_null()) << analysis.dump();
        if (analysis["serial"] == "P3CLI001") {
            EXPECT_FALSE(analysis["succeeded"].get<bool>()) << analysis.dump();
        }
    }
    // Looks on the disk itself, at the path the archive would have had, and not only at what the
    // command reported.
    EXPECT_FALSE(std::filesystem::exists(archive_path(root, "P3CLI001", clock->now())))
        << "no archive of a stopped analysis";

    // The fault is still on the drive, but its signal has been sent once and will not come again,
    // so this run is not interrupted.
    const CliResult again = cli({"analyze", "--json", "P3CLI001"});
    EXPECT_EQ(again.status, 0) << "the drive works after the stop: " << again.err;
}

// Helpers for upgrades with packages made to measure. A package names the configuration and
// versions it applies to, so the order is fixed: add the drive, read its state with state_of(),
// seal a package for that state, then run upgrade. Faults go onto the drive last.
class UpgradeCommand : public CliBayTest {
protected:
    struct State {
        std::string config, fw, pv;
    };
    // What the package brings: the new firmware and product version, with the configuration and
    // the user type they are for.
    static Json bins(const std::string& config, const std::string& fw, const std::string& pv, const std::string& type)
    {
        return Json{{"fw config", config}, {"fw ver", fw}, {"product version", pv}, {"user type", type}};
    }
    // Which drive state the package applies to. Firmware and product version are joined by a
    // comma, so "FW1" and "PV1" become "FW1,PV1". With compatible false the upgrade loses the
    // drive's data and needs consent. The result is a list holding this one entry.
    static Json item(const std::string& config, const std::string& fw, const std::string& pv, bool compatible)
    {
        return Json::array({Json{{"disk config", config},
                                 {"disk fw ver", fw + "," + pv},
                                 {"is compatible", compatible},
                                 {"keep bbt", true}}});
    }
    // Asks the info command and not the drive object, so the package is made for the values the
    // commands themselves see.
    State state_of(const std::string& serial)
    {
        const Json info = cli({"info", "--json", serial}).json()["record"];
        // The board's configuration goes before the plain one; a missing key and an empty value
        // are treated alike, and both fall back to "config".
        const std::string board = info.value("board_config", "");
        return {board.empty() ? info.value("config", "") : board, info.value("firmware_version", ""),
                info.value("product_version", "")};
    }
    // A P3 drive and, in fwb/p3.fwb, a compatible package that takes it to P3NEW001 / PV-NEW.
    std::shared_ptr<VtDrive> p3_with_compatible_package(const std::string& serial, State* before_upgrade = nullptr)
    {
        auto drive = add_vt(VtProject::p3, VtMode::user, serial);
        // Has to be read before sealing, as the package must name the versions the drive has now.
        // It is also handed out, so a test can later show that the firmware did not change.
        const State before = state_of(serial);
        seal("p3", bins(before.config, "P3NEW001", "PV-NEW", "P3"), item(before.config, before.fw, before.pv, true));
        if (before_upgrade != nullptr) {
            *before_upgrade = before;
        }
        return drive;
    }
};

TEST_F(UpgradeCommand, CompatiblePackageUpgradesTheDrive)
{
    auto drive = p3_with_compatible_package("P3UPG001");

    const CliResult result = cli({"upgrade", "--json", "P3UPG001"});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const Json upgrade = result.json()["upgrades"][0];
    EXPECT_TRUE(upgrade["succeeded"].get<bool>());
    EXPECT_EQ(upgrade["messages"].back()["body"], "Upgrade Success!");
    EXPECT_EQ(upgrade["current_product_version"], "PV-NEW");
    // Asked of the drive object, so the check does not rest on the command's own report.
    EXPECT_EQ(drive->product_version(), "PV-NEW") << "the drive itself holds the new product version";
    EXPECT_EQ(drive->firmware(), "P3NEW001");
}

TEST_F(UpgradeCommand, WithASignerConfiguredOnlyASignedPackageIsFlashed)
{
    State before;
    auto drive = p3_with_compatible_package("P3SIG001", &before);
    const ondrel::Ed25519Key publisher = ondrel::generate_ed25519_key();
    std::filesystem::create_directories(root / "config/package-signers");
    // The key in this folder is what turns the signature check on: in the other tests there is no
    // such key and unsigned packages are flashed.
    ondrel::write_ed25519_public_key(*publisher, root / "config/package-signers/publisher.pem");
    const std::filesystem::path package = root / "fwb/p3.fwb";

    const CliResult unsigned_run = cli({"upgrade", "--json", "P3SIG001"});
    EXPECT_NE(unsigned_run.status, 0);
    EXPECT_NE(unsigned_run.out.find("was left out: signature missing"), std::string::npos) << unsigned_run.out;
    // The message gives the path with links resolved, and the temporary folder may itself lie
    // behind a link, so the expected text is made canonical too.
    const std::string left_out = std::filesystem::canonical(package).string() + " was left out: signature missing";
    // The line break belongs to the text searched for, so this checks both that the warning comes
    // once and that nothing follows it on its line.
    EXPECT_EQ(occurrences(unsigned_run.err, left_out + "\n"), 1u)
        << "on stderr, on a line of its own: " << unsigned_run.err;
    const CliResult in_text = cli({"upgrade", "P3SIG001"});
    EXPECT_EQ(occurrences(in_text.err, left_out + "\n"), 1u) << in_text.err;
    // The searched text is the written-out escape of a line break, which would appear if a message
    // of several lines were escaped as one.
    EXPECT_FALSE(contains(in_text.out + in_text.err, "\\x0a")) << "lines are told as lines: " << in_text.out;
    EXPECT_NE(unsigned_run.err.find("P3SIG001: WARNING: Upgrade file not found"), std::string::npos)
        << "the preparation's warnings go to stderr: " << unsigned_run.err;
    // Naming the package outright does not get it past the signature check.
    const CliResult named = cli({"upgrade", "--package", package.string(), "P3SIG001"});
    EXPECT_NE(named.status, 0);
    EXPECT_NE(named.err.find("was left out: signature missing"), std::string::npos) << named.err;
    // Signed with a key made on the spot that is not in the signers folder: a signature is there,
    // but not from a configured signer, which gives a different message from a missing one.
    ondrel::sign_package_file(package, *ondrel::generate_ed25519_key());
    const CliResult foreign = cli({"upgrade", "--json", "P3SIG001"});
    EXPECT_NE(foreign.out.find("signature not made by a trusted signer"), std::string::npos) << foreign.out;
    // Checked after all four refused runs, so none of them touched the drive.
    EXPECT_EQ(drive->firmware(), before.fw) << "nothing was flashed";

    ondrel::sign_package_file(package, *publisher);
    // Only the package file is copied, and the check at the end shows that the copy counts as
    // unsigned. It must be named as left out without keeping the signed one from being used.
    std::filesystem::copy_file(package, root / "fwb/unsigned.fwb");  // a package left out beside one that fits
    const CliResult signed_run = cli({"upgrade", "--json", "P3SIG001"});
    ASSERT_EQ(signed_run.status, 0) << signed_run.err << signed_run.out;
    EXPECT_EQ(drive->firmware(), "P3NEW001");
    EXPECT_TRUE(contains(signed_run.err, "unsigned.fwb was left out: signature missing")) << signed_run.err;
}

TEST_F(UpgradeCommand, PathArgumentsAreNamedFromTheCallersFolder)
{
    auto drive = p3_with_compatible_package("P3PTH001");
    // The current folder belongs to the whole process, so it is kept here and put back right after
    // the command. That comes before the ASSERT, which would leave the function and pass the
    // changed folder on to later tests.
    const QString caller_folder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(root.parent_path().string())));
    // Relative to the caller's folder, not to --workdir (where it would name root/<root>/fwb/...).
    const CliResult result = cli({"upgrade", "--package", (root.filename() / "fwb/p3.fwb").string(), "P3PTH001"});
    QDir::setCurrent(caller_folder);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_EQ(drive->firmware(), "P3NEW001");
}

TEST_F(UpgradeCommand, DataLossUpgradeNeedsConsent)
{
    auto drive = add_vt(VtProject::n7, VtMode::user, "N7UPG001");
    const State before = state_of("N7UPG001");
    // The false at the end marks the package as not compatible with this drive, which makes it a
    // data-loss upgrade.
    seal("n7", bins(before.config, "VTN7013B", "N7PV2", "N7"), item(before.config, before.fw, before.pv, false));

    // No input is given, so cli() sets up no terminal and there is nobody to ask: the command must
    // refuse and point to --yes.
    const CliResult refused = cli({"upgrade", "N7UPG001"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "--yes")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "data loss")) << "the panel's warning is shown: " << refused.err;
    EXPECT_EQ(drive->firmware(), before.fw) << "nothing was sent to the drive";

    // Any input makes cli() present a terminal, so this time the question is asked and answered
    // with no.
    const CliResult declined = cli({"upgrade", "N7UPG001"}, "n\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_TRUE(contains(declined.err, "ERASES ALL DATA")) << declined.err;
    EXPECT_TRUE(contains(declined.err, "N7UPG001: skipped: the data-loss upgrade was declined")) << declined.err;
    EXPECT_EQ(drive->firmware(), before.fw);

    // With --yes the upgrade runs without a question, again with no terminal.
    const CliResult accepted = cli({"upgrade", "--yes", "N7UPG001"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(contains(accepted.out, "N7UPG001: INFO: Upgrade Success!")) << accepted.out;
    EXPECT_EQ(drive->firmware(), "VTN7013B");
}

TEST_F(UpgradeCommand, NoPackageIsAFailureWithThePanelsMessage)
{
    add_vt(VtProject::p3, VtMode::user, "P3NONE01");
    const CliResult result = cli({"upgrade", "--json", "P3NONE01"});
    EXPECT_EQ(result.status, 1);
    const Json upgrade = result.json()["upgrades"][0];
    // No package was sealed, so the upgrade must not even start, yet the drive still gets its
    // entry with messages.
    EXPECT_FALSE(upgrade["started"].get<bool>());
    EXPECT_FALSE(upgrade["messages"].empty());
}

TEST_F(UpgradeCommand, CtrlCDuringADownloadFinishesTheDownloadFirst)
{
    StrayInterrupts stray;
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3CTRLC1");
    const State before = state_of("P3CTRLC1");
    seal("p3", bins(before.config, "P3NEW002", "PV-NEW2", "P3"), item(before.config, before.fw, before.pv, true));
    drive->faults().add(ctrl_c_at_opcode(0x11));  // the first piece of the firmware download

    const CliResult result = cli({"upgrade", "--json", "P3CTRLC1"});
    EXPECT_EQ(StrayInterrupts::count, 0) << "Ctrl-C reached the command";
    EXPECT_TRUE(contains(result.err, "Interrupted: the firmware downloads in progress are finished first"))
        << result.err;
    // The signal does not turn the result into a failure: the download was carried through, so the
    // command ends as a normal success.
    ASSERT_EQ(result.status, 0) << result.err;
    const Json upgrade = result.json()["upgrades"][0];
    EXPECT_TRUE(upgrade["succeeded"].get<bool>());
    EXPECT_EQ(upgrade["messages"].back()["body"], "Upgrade Success!");
    EXPECT_EQ(drive->firmware(), "P3NEW002") << "the drive runs the whole new image";
    EXPECT_EQ(drive->product_version(), "PV-NEW2");
}

TEST_F(UpgradeCommand, EverySignalLetsTheDownloadFinishAndIsToldOfOnce)
{
    StrayInterrupts stray;
    int round = 0;
    for (int signal_number : ENDING_SIGNALS) {
        // Drives of earlier rounds stay in the bay, so each round needs its own serial and
        // firmware name: P3SIG001 with P3SIGFW1 up to P3SIG004 with P3SIGFW4. The package is
        // sealed anew under the same name for the drive of the round.
        const std::string serial = "P3SIG00" + std::to_string(++round);
        auto drive = add_vt(VtProject::p3, VtMode::user, serial);
        const State before = state_of(serial);
        const std::string firmware = "P3SIGFW" + std::to_string(round);
        seal("p3", bins(before.config, firmware, "PV-SIG", "P3"), item(before.config, before.fw, before.pv, true));
        drive->faults().add(signal_at_opcode(0x11, signal_number, 3));  // three signals at the first piece

        const CliResult result = cli({"upgrade", "--json", serial});
        EXPECT_EQ(StrayInterrupts::count, 0) << signal_number << " reached the command";
        EXPECT_EQ(result.status, 0) << signal_number << ": " << result.err;
        EXPECT_TRUE(contains(result.err, "Interrupted: the firmware downloads in progress are finished first"))
            << result.err;
        EXPECT_TRUE(contains(result.err, signal_name(signal_number))) << result.err;
        // Three signals were raised, but the notice may appear only once.
        EXPECT_EQ(occurrences(result.err, "is being finished and is not stopped"), 1u) << result.err;
        EXPECT_EQ(drive->firmware(), firmware) << signal_number << ": the drive runs the whole new image";
        EXPECT_EQ(drive->product_version(), "PV-SIG");
    }
}

// A signal while the command still scans (writing the PCI remove and rescan files) is handled
// as one later on: the scan ends, nothing starts, and the command says so.
TEST_F(UpgradeCommand, ASignalDuringTheScanStartsNothingAndIsToldOf)
{
    StrayInterrupts stray;
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3SCANSG");
    const State before = state_of("P3SCANSG");
    seal("p3", bins(before.config, "P3SCANFW", "PV-SCAN", "P3"), item(before.config, before.fw, before.pv, true));
    // Added only after state_of(), which runs a command that scans too: it would set off the
    // signal, and there is just one.
    drive->faults().add(signal_at_opcode(0x06, SIGTERM));  // at the scan's identify

    const CliResult result = cli({"upgrade", "P3SCANSG"});
    EXPECT_EQ(StrayInterrupts::count, 0) << "the signal reached the command";
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "Interrupted (SIGTERM) before any upgrade started")) << result.err;
    EXPECT_TRUE(contains(result.err, "P3SCANSG: not upgraded (interrupted)")) << result.err;
    EXPECT_EQ(drive->firmware(), before.fw) << "nothing was downloaded";
}

// A download the drive refuses ends the upgrade with its error, told once on stderr.
TEST_F(UpgradeCommand, AFailedDownloadIsToldOnce)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3FAILDL");
    const State before = state_of("P3FAILDL");
    seal("p3", bins(before.config, "P3FAILFW", "PV-FAIL", "P3"), item(before.config, before.fw, before.pv, true));
    // Every download command is refused with this status, with no signal or flag involved.
    drive->faults().add(Fault(FaultKind::nvme_status, 0x4006, opcode_is(0x11)));

    const CliResult result = cli({"upgrade", "P3FAILDL"});
    EXPECT_EQ(result.status, 1) << result.err;
    std::istringstream lines(result.err);
    std::set<std::string> told;
    std::size_t errors = 0;
    for (std::string line; std::getline(lines, line);) {
        if (contains(line, "ERROR")) {
            ++errors;
            // insert() reports false for a line that is already in the set, so an error line
            // repeated word for word fails here.
            EXPECT_TRUE(told.insert(line).second) << "told twice: " << line;
        }
    }
    // Without at least one error line the loop above would prove nothing.
    EXPECT_GT(errors, 0u) << result.err;
}

// The disk fills up while the firmware goes out: the drive is upgraded, but the upgrade's log is
// not whole, so the command fails and the drive's entry says why.
TEST_F(UpgradeCommand, AnUpgradeWhoseLogCannotBeWrittenIsMarkedAndFails)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3LOGFUL");
    const State before = state_of("P3LOGFUL");
    seal("p3", bins(before.config, "P3LOGFW1", "PV-LOG", "P3"), item(before.config, before.fw, before.pv, true));
    // Links the two faults: the drive sets it at the first download command, and the write fault
    // reads it. Log lines written before that succeed, so the upgrade gets under way with a
    // working log.
    auto downloading = std::make_shared<std::atomic<bool>>(false);
    drive->faults().add(Fault(FaultKind::nvme_status, 0, [downloading](const CommandView& command) {
        if (command.nvme && command.opcode == 0x11) {
            *downloading = true;
        }
        return false;
    }));
    install_write_fault([downloading](const std::filesystem::path& path) {
        // Only this drive's upgrade log fails, and only once the download has begun; the main log
        // and the other files stay writable.
        return *downloading && path.filename() == "UPGRADE-P3LOGFUL.DEBUG" ? ENOSPC : 0;
    });
    const CliResult result = cli({"upgrade", "--json", "P3LOGFUL"});
    install_write_fault(nullptr);
    EXPECT_EQ(result.status, 1) << result.err;
    const Json upgrade = result.json()["upgrades"][0];
    // An ASSERT because the entry is const, and [] on a const JSON object needs the key to exist.
    ASSERT_TRUE(upgrade.contains("log_error")) << upgrade.dump(2);
    EXPECT_TRUE(contains(upgrade["log_error"].get<std::string>(), "UPGRADE-P3LOGFUL.DEBUG")) << upgrade.dump(2);
    EXPECT_TRUE(contains(result.err, "the upgrade log of P3LOGFUL could not be written")) << result.err;
    EXPECT_EQ(drive->firmware(), "P3LOGFW1") << "the drive itself was upgraded";
}

TEST_F(UpgradeCommand, AnEntryWithoutItsConfigurationIsRefusedWithItsReasonOnStderr)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3NOCFG2");
    const State before = state_of("P3NOCFG2");
    Json entry = bins(before.config, "P3NOCFGF", "PV-NOCFG", "P3");
    entry.erase("fw config");
    // The rest of the entry and the matching state are in order, so the missing field is the only
    // ground for refusing.
    seal("p3", entry, item(before.config, before.fw, before.pv, true));
    const CliResult result = cli({"upgrade", "P3NOCFG2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "has no \"fw config\"")) << result.err;
    EXPECT_EQ(drive->firmware(), before.fw) << "nothing was written to the drive";
}

// A device plugged in while the drive restarts after its firmware download takes its node (the
// kernel gives the lowest free number): the drive comes back under the next free one, and the
// upgrade names both.
TEST_F(UpgradeCommand, ADriveBackUnderAnotherNodeIsNamedByBothNodes)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3REN001");
    // Each call makes a fault with its own flag, so each of the two upgrades gets one renaming.
    // The callback holds a plain pointer: a shared one, kept in a fault that the drive itself
    // holds, would keep the drive alive for good.
    const auto renamed_at_download = [this, renamed = drive.get()] {
        auto armed = std::make_shared<std::atomic<bool>>(true);
        return Fault(FaultKind::nvme_status, 0, [this, renamed, armed](const CommandView& command) {
            // The flag is tested after the opcode, so only a download command can use it up, and
            // the many pieces that follow the first find it cleared.
            if (command.nvme && command.opcode == 0x11 && armed->exchange(false)) {  // Firmware Image Download
                bay->take_names_when_away(*renamed);
            }
            return false;
        });
    };
    const State before = state_of("P3REN001");
    seal("p3-first", bins(before.config, "VTP3REN2", "PV-REN2", "P3"), item(before.config, before.fw, before.pv, true));
    drive->faults().add(renamed_at_download());
    const CliResult text = cli({"upgrade", "P3REN001"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.err, "P3REN001: /dev/nvme0 is now /dev/nvme1")) << text.err;

    // Read again, because the first upgrade changed the versions: the second package must start
    // from VTP3REN2, which the first one no longer matches.
    const State between = state_of("P3REN001");
    seal("p3-second", bins(between.config, "VTP3REN3", "PV-REN3", "P3"),
         item(between.config, between.fw, between.pv, true));
    drive->faults().add(renamed_at_download());
    const CliResult json = cli({"upgrade", "--json", "P3REN001"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json upgrade = json.json()["upgrades"][0];
    // The first upgrade moved the drive from nvme0 to nvme1, so this one starts at nvme1 and ends
    // at nvme2. The entry gives the final node, and the change from one to the other stands in
    // node_changes.
    EXPECT_EQ(upgrade["node"], "/dev/nvme2");
    EXPECT_EQ(upgrade["node_changes"], Json::parse(R"([{"from": "/dev/nvme1", "to": "/dev/nvme2"}])"));
    EXPECT_EQ(drive->firmware(), "VTP3REN3");
}

TEST_F(DriveCommands, AnAnalysisWithFailedAnswersFailsAndKeepsItsArchive)
{
    // The drive is pulled out when its analysis reads the SMART page: that and every later command fail.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    p4->faults().add(Fault(
        FaultKind::ioctl_errno, ENODEV,
        [gone](const CommandView& command) {
            // Once set, the flag is never cleared, so every command from the SMART read on fails
            // with ENODEV, whatever its opcode.
            if (command.nvme && command.opcode == 0x02)
                *gone = true;
            return gone->load();
        },
        0, -1));
    const CliResult result = cli({"analyze", "--all"});
    EXPECT_EQ(result.status, 1) << result.err;
    // Cuts the one line about this drive out of stderr, so the text looked for below cannot come
    // from another drive's line. The ASSERT is needed because substr() throws when it is given
    // npos.
    const std::size_t at = result.err.find("P4CLI001: analysis failed: ");
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string said = result.err.substr(at, result.err.find('\n', at) - at);
    // Twelve is the number of jobs in an analysis; how many of them failed is left open.
    EXPECT_NE(said.find(" of 12 answers failed (archive kept: "), std::string::npos) << said;
    // Unlike an analysis stopped by Ctrl-C, one with failed answers keeps its archive.
    EXPECT_TRUE(std::filesystem::exists(archive_path(root, "P4CLI001", clock->now())));
    for (const std::string serial : {"P3CLI001", "S6CLI001"}) {
        EXPECT_TRUE(contains(result.out, serial + ": analysed, archive "))
            << "what a line or a loader does not offer is "
               "no failure: "
            << result.err;
    }
}

TEST_F(DriveCommands, ALogThatCannotBeWrittenFailsTheCommandAndIsNamed)
{
    struct Case {
        std::vector<std::string> args;
        std::string file;     // the log whose writes fail
        std::string message;  // what stderr says at the end
    };
    // list and smart write to the main log, while analyze has a log for each drive, so the message
    // must name the right one.
    const std::vector<Case> cases = {
        {{"list"}, "MAIN.DEBUG", "the main log could not be written: "},
        {{"analyze", "P4CLI001"}, "ANALYZE-P4CLI001.DEBUG", "the analysis log of P4CLI001 could not be written: "},
        {{"smart", "P3CLI001"}, "MAIN.DEBUG", "the main log could not be written: "},
    };
    for (const Case& test : cases) {
        install_write_fault(
            [&test](const std::filesystem::path& path) { return path.filename() == test.file ? ENOSPC : 0; });
        const CliResult result = cli(test.args);
        // Removed before the checks and before the next round, as the callback refers to the
        // current case.
        install_write_fault(nullptr);
        EXPECT_EQ(result.status, 1) << test.args[0] << ": " << result.err;
        EXPECT_TRUE(contains(result.err, test.message)) << result.err;
        EXPECT_TRUE(contains(result.err, test.file)) << "the file is named: " << result.err;
    }
    // Shows that the failure lay in the write alone and that nothing of it stays behind for the
    // next command.
    EXPECT_EQ(cli({"list"}).status, 0) << "with the disk writable again";
}
