// `--demo`: the commands run on the demo bay, whose drives keep what they hold from one command
// to the next as they do between runs of the demo window.
#include "cli_bay.h"

#include "demo/demo_bay.h"
#include "demo/demo_drive_states.h"
#include "upgrade/upgrade_records.h"
#include "utils/log_files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

using namespace ondrel;
using Json = nlohmann::ordered_json;

namespace {

// The demo's P3 drive runs a new firmware only after the computer restarts.
const std::string TWO_STEP_DRIVE = "P3B21450002281";

}  // namespace

// Runs commands one after another on the demo bay and checks that each goes on from what the one
// before left in the working folder: the drive states, the pending upgrade record and the logs.
// The fixture puts in the default drive platform on the test's virtual clock, and demo() adds
// --demo to a command line before cli() adds --workdir. The main scenario is an upgrade in two
// commands, where the first leaves a pending record and the second finishes it. Other tests put
// something unreadable in place of one of those files, or make writes fail, and look at the exit
// status, the messages and the drive.
class DemoCommands : public CliBayTest {
protected:
    void SetUp() override
    {
        // The base SetUp installs a platform that does nothing, so the demo's platform has to
        // follow it; the other way round it would be overwritten. The base TearDown puts the plain
        // default platform back.
        CliBayTest::SetUp();
        cli::set_drive_platform(cli::default_drive_platform(clock));
    }

    // Both inserts go in at index 1, so {"list", "--json"} ends up as list --workdir <root> --demo
    // --json. The list must hold at least the command, as begin() + 1 is not valid on an empty
    // one.
    CliResult demo(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, "--demo");
        return cli(std::move(args));
    }

    // Runs a whole info command, so the answer comes from the drive as a new command finds it and
    // not from an object the test holds.
    Json record_of(const std::string& serial) { return demo({"info", "--json", serial}).json()["record"]; }
};

TEST_F(DemoCommands, TwoStepUpgradeFinishesInTheNextCommandAfterTheRestart)
{
    // A missing key gives "", which the next line turns into a failure at once.
    const std::string before = record_of(TWO_STEP_DRIVE).value("product_version", "");
    ASSERT_FALSE(before.empty());

    const CliResult first = demo({"upgrade", "--json", TWO_STEP_DRIVE});
    ASSERT_EQ(first.status, 3) << "done, restart required: " << first.err << first.out;
    const Json step_one = first.json()["upgrades"][0];
    EXPECT_EQ(step_one["messages"].back()["body"], "Please restart your computer then re-open the tool to upgrade.");
    EXPECT_TRUE(step_one["restart_required"].get<bool>());
    const std::string target = step_one["upgrade_product_version"];
    // Without this the last check of the test would also pass for a drive that was never upgraded.
    ASSERT_NE(target, before);
    // A fresh UpgradeRecords on the same folder sees the pending record, so the upgrade's progress
    // is on disk and outlives the command.
    EXPECT_TRUE(UpgradeRecords(TWO_STEP_DRIVE, root).has_pending());
    EXPECT_TRUE(std::filesystem::exists(root / emulator::DEMO_DRIVE_STATES_FILE)) << "the drives were kept";

    // The command ended as the computer is switched off; the next one finds the new firmware.
    const CliResult second = demo({"upgrade", "--json", TWO_STEP_DRIVE});
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    const Json step_two = second.json()["upgrades"][0];
    EXPECT_EQ(step_two["messages"].back()["body"], "Upgrade succeeded! Please remove the disk.");
    EXPECT_FALSE(step_two["restart_required"].get<bool>());
    EXPECT_EQ(step_two["current_product_version"], target);
    EXPECT_FALSE(UpgradeRecords(TWO_STEP_DRIVE, root).has_pending());
    EXPECT_EQ(record_of(TWO_STEP_DRIVE).value("product_version", ""), target) << "the drive itself holds it";
}

// Whatever takes the pending record's place but a readable record stops the next upgrade with
// the file named, before any command reaches the drive: taken for "no record", it would have the
// firmware downloaded again.
TEST_F(DemoCommands, APendingRecordThatCannotBeReadStopsTheUpgradeBeforeTheDrive)
{
    ASSERT_EQ(demo({"upgrade", "--json", TWO_STEP_DRIVE}).status, 3);
    const auto record = UpgradeRecords(TWO_STEP_DRIVE, root).pending_path();
    // Taken after the first step, so that a further download in one of the cases below would show
    // as a difference.
    const Json drive_before = record_of(TWO_STEP_DRIVE);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Opening a FIFO without a writer normally blocks, and /dev/zero never comes to an end, so a
    // reader that took either for an ordinary file would hang here instead of reporting it.
    const std::vector<Case> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(record); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", record); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before put there, or the real record in the first round; mkfifo
        // and create_symlink fail on a path that exists. For a link, remove_all deletes the link
        // and not its target.
        std::filesystem::remove_all(record);
        c.make();
        const CliResult refused = demo({"upgrade", "--json", TWO_STEP_DRIVE});
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.err.find(record.filename().string()), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("Preparing disk crashed"), std::string::npos) << refused.err;
        // symlink_status looks at the entry itself and does not follow the link.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(record))) << "left as it was";
        EXPECT_EQ(record_of(TWO_STEP_DRIVE), drive_before) << "nothing was downloaded";
    }
}

TEST_F(DemoCommands, UnreadableDriveStatesAreLoggedAndTheDemoStartsAfresh)
{
    // The text breaks off inside the array, so it cannot be parsed as JSON.
    write_text(emulator::DEMO_DRIVE_STATES_FILE, "{\"drives\": [");
    const CliResult listed = demo({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_FALSE(listed.json()["drives"].empty());
    EXPECT_NE(listed.err.find("WARNING: the drive states in "), std::string::npos) << "told on the terminal too";
    // The platform was given this same clock, so the folder worked out here is the one the command
    // logged to.
    const auto main_log = root / log_folder({}, clock->now()) / main_log_file_name;
    std::ostringstream out, err;
    cli::CliStreams streams{out, err};
    // The main log is sealed, so it is read back with the open command. The call goes straight to
    // run_cli because demo() would add --workdir.
    ASSERT_EQ(cli::run_cli({"open", "--demo", main_log.string()}, streams), 0) << err.str();
    EXPECT_NE(out.str().find("WARNING: the drive states in "), std::string::npos)
        << "the main log says why: " << out.str();
    EXPECT_NE(out.str().find(".unreadable"), std::string::npos) << "and where the file went: " << out.str();
    std::ifstream kept(root / (std::string(emulator::DEMO_DRIVE_STATES_FILE) + ".unreadable"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"drives\": [") << "kept as it was";
}

TEST_F(DemoCommands, TheDrivesAreKeptWhenTheyRestartAndAFailedSaveFailsTheCommand)
{
    // Only the first save of the drive states reaches the disk: the one at the drive's restart.
    auto saves = std::make_shared<std::atomic<int>>(0);
    // Counts only writes of the states file's temporary name; every other file gets 0, which lets
    // the write go on.
    install_write_fault([saves](const std::filesystem::path& path) {
        if (path.filename() != std::filesystem::path(emulator::DEMO_DRIVE_STATES_FILE).filename().string() + ".tmp") {
            return 0;
        }
        // The counter goes up before the comparison: the first save sees 1 and passes, the second
        // sees 2 and fails with ENOSPC, as do all later ones.
        return ++*saves == 1 ? 0 : ENOSPC;
    });
    const CliResult first = demo({"upgrade", "--json", TWO_STEP_DRIVE});
    // Taken out before the checks, so the second command can save again.
    install_write_fault(nullptr);
    EXPECT_EQ(first.status, 1) << "a failed save is no success: " << first.err;
    EXPECT_NE(first.err.find("cannot keep the drive states"), std::string::npos) << first.err;
    // Shows that a save really was refused; with a single save the test would not have met the
    // failure it is about.
    EXPECT_GE(saves->load(), 2);
    EXPECT_EQ(first.json()["upgrades"][0]["messages"].back()["body"],
              "Please restart your computer then re-open the tool to upgrade.");

    // The save at the restart kept the firmware the drive starts after the computer's restart.
    const CliResult second = demo({"upgrade", "--json", TWO_STEP_DRIVE});
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    EXPECT_EQ(second.json()["upgrades"][0]["messages"].back()["body"], "Upgrade succeeded! Please remove the disk.");
}

TEST_F(DemoCommands, ARecordThatCannotBeWrittenFailsTheUpgrade)
{
    // An ordinary file now has the name of the folder the record belongs in, so
    // temp/check_<serial> cannot be created.
    write_text("temp", "not a folder");
    const CliResult result = demo({"upgrade", "--json", TWO_STEP_DRIVE});
    EXPECT_EQ(result.status, 1) << result.err;
    const Json last = result.json()["upgrades"][0]["messages"].back();
    EXPECT_EQ(last["header"], "error");
    EXPECT_NE(last["body"].get<std::string>().find("Do not restart the computer"), std::string::npos) << last.dump();
    EXPECT_NE(last["body"].get<std::string>().find("temp/check_" + TWO_STEP_DRIVE + " could not be written"),
              std::string::npos)
        << last.dump();
    EXPECT_FALSE(result.json()["upgrades"][0]["succeeded"].get<bool>());
}

TEST_F(DemoCommands, TheLargeBayListsEveryDriveWithTheSystemDiskFirst)
{
    const CliResult listed = demo({"list", "--json", "--bay", "24"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Json document = listed.json();
    EXPECT_TRUE(document["left_out"].empty()) << listed.out;
    const Json& drives = document["drives"];
    // One more than the bay's own drives, for the system disk. It also guards drives[0] below.
    ASSERT_EQ(drives.size(), 1 + emulator::large_bay_drives().size()) << listed.out;
    EXPECT_EQ(drives[0]["serial"], emulator::large_bay_system_disk().serial);
    EXPECT_EQ(drives[0]["group"], "system");
    EXPECT_EQ(drives[0]["node"], "/dev/sg0") << "the chipset's disk sda";

    // The list's own order: the system disk, then the drives in user mode and those in their
    // loader, each group by serial number. Each drive answered for itself: its line's project is
    // the one it was made of.
    std::vector<std::string> user_serials, loader_serials;
    std::map<std::string, std::string> projects;
    for (const emulator::DemoDrive& drive : emulator::large_bay_drives()) {
        (drive.mode == emulator::DemoMode::loader ? loader_serials : user_serials).push_back(drive.serial);
        projects[drive.serial] = drive.project;
    }
    std::sort(user_serials.begin(), user_serials.end());
    std::sort(loader_serials.begin(), loader_serials.end());
    std::vector<std::string> expected_serials = {emulator::large_bay_system_disk().serial};
    expected_serials.insert(expected_serials.end(), user_serials.begin(), user_serials.end());
    expected_serials.insert(expected_serials.end(), loader_serials.begin(), loader_serials.end());
    std::vector<std::string> serials, nodes;
    for (const Json& drive : drives) {
        const std::string serial = drive["serial"];
        serials.push_back(serial);
        nodes.push_back(drive["node"]);
        EXPECT_FALSE(drive.contains("problem")) << drive.dump();
        // Only drives in user mode are compared by project; those in their loader are checked by
        // serial number and order alone.
        if (drive["group"] == "user") {
            EXPECT_EQ(drive["project"], projects[serial]) << drive.dump();
        }
    }
    EXPECT_EQ(serials, expected_serials);
    // Nodes with two-digit numbers, which a scan reading just one digit would miss.
    for (const std::string node : {"/dev/nvme10", "/dev/nvme13", "/dev/sg10"})
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), node), nodes.end()) << node;
    EXPECT_TRUE(std::filesystem::exists(root / emulator::LARGE_BAY_DRIVE_STATES_FILE)) << "the large bay keeps its own";
    EXPECT_FALSE(std::filesystem::exists(root / emulator::DEMO_DRIVE_STATES_FILE));
}
