// The technician's run with one drive failing in one way while the other seven work normally:
// the failing drive's panel says what the tool says for that failure, the drive's real state in
// the bay agrees with it, the others finish, the window stays usable and the logs tell the story.
#include "technician_bay.h"

#include "disk/analysis/analysis_archive.h"
#include "upgrade/upgrade_records.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <atomic>
#include <cerrno>

using namespace ondrel;
using namespace ondrel::emulator;

class FaultRun;

namespace {

constexpr std::uint8_t NVME_FIRMWARE_COMMIT = 0x10;
constexpr std::uint8_t NVME_FIRMWARE_DOWNLOAD = 0x11;
constexpr std::uint8_t ATA_VENDOR_OPCODE = 0xFF;
constexpr std::uint32_t SATA_BURN_FIRMWARE = 0x02;
const std::string UPGRADE_SUCCESS = "INFO\nUpgrade Success!";

// One way a drive fails, the moment it starts and what the tool must show for it.
struct FaultCase {
    const char* name;
    const char* serial;
    // Sets the fault up once "Check Files" has prepared every panel.
    std::function<void(FaultRun&, const BayDrive&)> before_upgrade;
    // The failing drive's final message ("HEADER\nbody"); a trailing "*" matches any ending.
    std::string upgrade_message = UPGRADE_SUCCESS;
    // After the upgrade the drive runs the package's firmware (else what it ran before).
    bool upgraded = true;
    // The scan after the upgrade finds the drive.
    bool found_again = true;
    // What the drive's upgrade log says (a part of one of its lines).
    std::string logged = "Upgrade success";
    // Checks more of the failing drive's upgrade.
    std::function<void(FaultRun&, const BayDrive&)> check_upgrade;
    // Sets a fault up before "Analyze All".
    std::function<void(FaultRun&, const BayDrive&)> before_analysis;
    // Checks the failing drive's analysis.
    std::function<void(FaultRun&, const BayDrive&, Analysis&)> check_analysis;
};

bool matches(const std::string& text, const std::string& pattern)
{
    if (!pattern.empty() && pattern.back() == '*')
        return text.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    return text == pattern;
}

}  // namespace

class FaultRun : public TechnicianBay, public ::testing::WithParamInterface<FaultCase> {
public:
    // For the checks of the cases.
    using TechnicianBay::bay;
    using TechnicianBay::drives;
    using TechnicianBay::log_lines;
    using TechnicianBay::root;
    using TechnicianBay::truth_of;

    // The failing drive before "Upgrade All": what it held and its node.
    DriveTruth truth_before;
    std::string node_before;

    void TearDown() override
    {
        install_write_fault({});
        TechnicianBay::TearDown();
    }

    static std::string error_line(Analysis& panel)
    {
        auto* line = panel.findChild<QLineEdit*>(QStringLiteral("lineEditError"));
        return line && line->isVisible() ? line->text().toStdString() : std::string();
    }
};

// What the tree shows for a drive whose panel ended with the message `shown`.
std::string expected_tree_status(const std::string& shown)
{
    if (shown.find("restart your computer") != std::string::npos)
        return "restart needed";
    return shown.find("Success") != std::string::npos ? "done" : "failed";
}

TEST_P(FaultRun, OneDriveFailsTheOthersFinish)
{
    const FaultCase& fault = GetParam();
    const BayDrive& failing = drive_of(fault.serial);
    const DriveTruth before = truth_of(failing);
    truth_before = before;
    node_before = bay->node_of(failing.drive());
    open_window();
    check_files();
    for (const auto& [serial, panel] : upgrade_panels()) {
        ASSERT_TRUE(panel->action_button()->isEnabled()) << serial << "\n" << panel->log().toStdString();
    }
    if (fault.before_upgrade)
        fault.before_upgrade(*this, failing);

    upgrade_all();
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    const auto upgrades = upgrade_panels();
    for (const BayDrive& drive : drives) {
        Upgrade& panel = *upgrades.at(drive.serial);
        const bool is_failing = drive.serial == failing.serial;
        const std::string expected = is_failing ? fault.upgrade_message : UPGRADE_SUCCESS;
        const std::string shown = final_message(panel);
        EXPECT_TRUE(matches(shown, expected)) << drive.serial << " shows " << shown << "\n"
                                              << panel.log().toStdString();
        EXPECT_FALSE(panel.action_button()->isEnabled()) << drive.serial;

        const DriveTruth now = truth_of(drive);
        if (!is_failing || fault.upgraded) {
            EXPECT_EQ(now.firmware_version, drive.new_firmware) << drive.serial;
            EXPECT_EQ(now.configuration, drive.new_configuration) << drive.serial;
        }
        if (!is_failing) {
            EXPECT_EQ(now.product_version, drive.new_product_version) << drive.serial;
        } else if (!fault.upgraded) {
            EXPECT_EQ(now.firmware_version, before.firmware_version) << drive.serial;
            EXPECT_EQ(now.product_version, before.product_version) << drive.serial << ": a failure is never a success";
        }
        if (is_failing && expected != UPGRADE_SUCCESS) {
            EXPECT_EQ(shown.find("Success"), std::string::npos) << drive.serial;
        }
        EXPECT_EQ(tree_status(drive.serial), expected_tree_status(shown)) << drive.serial << " shows " << shown;
    }
    {
        // The failing drive's own log says what happened.
        const auto lines = log_lines(upgrade_log_file_name(failing.serial));
        EXPECT_TRUE(has_line(lines, "Start upgrade...")) << failing.serial;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(fault.logged) != std::string::npos; }))
            << failing.serial << " does not log " << fault.logged;
    }
    if (fault.check_upgrade)
        fault.check_upgrade(*this, failing);

    // The window is usable: a new scan runs and finds what is there.
    widget<QToolButton>("actionScan_Drives").click();
    wait_for_scan();
    settle();
    const ScannedDrives& scanned = window->drives();
    const std::size_t found = scanned.disks.size() + scanned.bdisks.size();
    EXPECT_EQ(found, fault.found_again ? drives.size() : drives.size() - 1);
    EXPECT_EQ(scanned.disks.count(QString::fromStdString(failing.serial)) +
                  scanned.bdisks.count(QString::fromStdString(failing.serial)),
              fault.found_again ? 1U : 0U);

    if (fault.before_analysis)
        fault.before_analysis(*this, failing);
    analyze_all();
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    EXPECT_TRUE(widget<QToolButton>("actionScan_Drives").isEnabled());
    for (const auto& [serial, panel] : analysis_panels()) {
        if (serial == failing.serial) {
            if (fault.check_analysis)
                fault.check_analysis(*this, failing, *panel);
            continue;
        }
        ASSERT_FALSE(panel->archive_file().empty()) << serial << "\n" << panel->log().toStdString();
        const Json archive = open_archive(panel->archive_file());
        for (const char* job : {"info", "smart", "bbt", "pec"})
            EXPECT_EQ(archive.at(job).at("error"), 0) << serial << " " << job;
        EXPECT_EQ(error_line(*panel), "") << serial;
    }
}

namespace {

// The drive's answers to every command fail with ENODEV once `pieces` pieces of its image went
// through: it was pulled out in the middle of the download.
void vanish_after(VirtualDrive& drive, std::function<bool(const CommandView&)> is_piece, int pieces)
{
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<std::atomic<int>>(0);
    drive.faults().add(Fault(
        FaultKind::ioctl_errno, ENODEV,
        [=](const CommandView& command) {
            if (is_piece(command) && ++*seen > pieces)
                *gone = true;
            return gone->load();
        },
        0, -1));
}

// A piece of a SATA firmware burn: the vendor command with vendor code 2 in the feature's high byte.
bool is_sata_burn_piece(const CommandView& command)
{
    return !command.nvme && command.opcode == ATA_VENDOR_OPCODE && command.feature >> 8 == SATA_BURN_FIRMWARE;
}

// The drive upgraded under its new node: the product version was written there, it runs what its
// package installs, and no two drives share a node.
void expect_renamed_and_upgraded(FaultRun& run, const BayDrive& drive)
{
    const std::string node = run.bay->node_of(drive.drive());
    EXPECT_FALSE(node.empty());
    EXPECT_NE(node, run.node_before) << "the newcomer holds the old node";
    const DriveTruth now = FaultRun::truth_of(drive);
    EXPECT_TRUE(now.user_mode);
    EXPECT_EQ(now.product_version, drive.new_product_version);
    std::vector<std::string> nodes;
    for (const BayDrive& each : run.drives)
        nodes.push_back(run.bay->node_of(each.drive()));
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end()) << "two drives on one node";
    const auto lines = run.log_lines(upgrade_log_file_name(drive.serial));
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [&](const std::string& line) {
            return line.find("Current config: " + drive.new_configuration + "; fw version: " + drive.new_firmware +
                             "; product version: " + drive.new_product_version) != std::string::npos;
        }))
        << drive.serial << ": the product version was written and read back on the new node";
    const auto logged = [&lines](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logged(run.node_before + " is now /dev/")) << drive.serial << ": the log names the old node";
    EXPECT_TRUE(logged(" is now " + node)) << drive.serial << ": and the new one";
}

// The renamed drive is analysed under its new node like any other.
void expect_analysed(FaultRun&, const BayDrive& drive, Analysis& panel)
{
    ASSERT_FALSE(panel.archive_file().empty()) << drive.serial << "\n" << panel.log().toStdString();
    for (const char* job : {"info", "smart", "bbt", "pec"})
        EXPECT_EQ(panel.data().at(job).at("error"), 0) << job;
    EXPECT_EQ(FaultRun::error_line(panel), "");
}

// The drive's unlock gate checks answers against secrets the tool does not have.
void refuse_unlock(const BayDrive& drive)
{
    Keys others = demo_keys();
    others.nvme_unlock_data_key->fill(0x5A);
    others.sata_unlock_key->fill(0x5A);
    if (drive.nvme)
        drive.nvme->vendor_lock().set_secrets(others);
    if (drive.sata)
        drive.sata->vendor_lock().set_secrets(others);
}

// The failing job holds its failure; the analysis went on and the archive holds every job.
void expect_failed_job(const Analysis& panel, const std::string& failed_job, const std::string& failure)
{
    ASSERT_FALSE(panel.archive_file().empty()) << panel.log().toStdString();
    const nlohmann::ordered_json& data = panel.data();
    for (const char* job : COLLECTION_JOBS)
        ASSERT_TRUE(data.contains(job)) << job;
    EXPECT_EQ(data.at(failed_job).at("error"), -1) << failed_job;
    EXPECT_EQ(data.at(failed_job).at("info").get<std::string>().rfind(failure, 0), 0U) << data.at(failed_job).dump();
    for (const char* job : {"info", "smart", "bbt", "pec", "panic"}) {
        EXPECT_EQ(data.at(job).at("error"), 0) << job << ": " << data.at(job).dump();
    }
    EXPECT_TRUE(
        panel.log().contains(QString::fromStdString("WARNING:" + data.at(failed_job).at("info").get<std::string>())));
}

const FaultCase FAULT_CASES[] = {
    {"VanishesMidDownload",
     "P3B21450002281",
     [](FaultRun&, const BayDrive& drive) { vanish_after(*drive.nvme, opcode_is(NVME_FIRMWARE_DOWNLOAD), 3); },
     "ERROR\nUpgrade failed(*",
     false,
     false,
     "ERROR: Upgrade failed(",
     {},
     {},
     {}},
    // Its user firmware deleted, the drive is pulled out while its loader takes the new image.
    {"SataVanishesMidDownload",
     "S4D21160007735",
     [](FaultRun&, const BayDrive& drive) { vanish_after(*drive.sata, is_sata_burn_piece, 1); },
     "INFORMATION\nPlease hotplug device, then execute the tool again!",
     false,
     false,
     "Please hotplug device, then execute the tool again!",
     [](FaultRun& run, const BayDrive& drive) {
         EXPECT_FALSE(FaultRun::truth_of(drive).user_mode) << "its user firmware is gone";
         const UpgradeRecords records(drive.serial, run.root);
         ASSERT_TRUE(records.has_loader_identity()) << "what the drive ran is kept for its loader";
         EXPECT_EQ(records.read_loader_identity(),
                   (std::vector<std::string>{run.truth_before.configuration, run.truth_before.firmware_version,
                                             run.truth_before.product_version}));
         EXPECT_FALSE(records.has_pending());
     },
     {},
     {}},
    {"NvmeNeverComesBack",
     "P3B21450002281",
     [](FaultRun&, const BayDrive& drive) { drive.nvme->away_rounds = -1; },
     "INFO\nPlease restart your computer then re-open the tool to upgrade.",
     false,
     false,
     "Ask user to restart computer then re-open the tool to upgrade.",
     [](FaultRun& run, const BayDrive& drive) {
         const UpgradeRecords records(drive.serial, run.root);
         EXPECT_TRUE(records.has_pending()) << "the product version is written after the restart";
     },
     {},
     {}},
    // The loader burns the new image and restarts the drive, which then stays away.
    {"SataNeverComesBack",
     "S6F23020001184",
     [](FaultRun&, const BayDrive& drive) { drive.sata->away_rounds = -1; },
     "ERROR\nUpgrade failed(disk not found!)!",
     false,
     false,
     "ERROR: Upgrade failed(disk not found!)!",
     [](FaultRun& run, const BayDrive& drive) {
         const UpgradeRecords records(drive.serial, run.root);
         EXPECT_FALSE(records.has_pending());
         EXPECT_FALSE(records.has_loader_identity());
     },
     {},
     {}},
    // Another device takes the drive's node while it restarts (twice: into its loader, then into
    // the new firmware); the drive is found again by its serial number under another node.
    {"NvmeBackUnderAnotherNode",
     "K8C23080001063",
     [](FaultRun& run, const BayDrive& drive) { run.bay->take_names_when_away(drive.drive()); },
     UPGRADE_SUCCESS,
     true,
     true,
     "Upgrade success",
     expect_renamed_and_upgraded,
     {},
     expect_analysed},
    {"SataBackUnderAnotherNode",
     "S5E22390004410",
     [](FaultRun& run, const BayDrive& drive) { run.bay->take_names_when_away(drive.drive()); },
     UPGRADE_SUCCESS,
     true,
     true,
     "Upgrade success",
     expect_renamed_and_upgraded,
     {},
     expect_analysed},
    {"CommitRefused",
     "N7A22470000352",
     [](FaultRun&, const BayDrive& drive) {
         drive.nvme->faults().add(
             Fault(FaultKind::nvme_status, NVME_STATUS_INVALID_FIRMWARE_IMAGE, opcode_is(NVME_FIRMWARE_COMMIT), 0, -1));
     },
     "ERROR\nUpgrade failed(*",
     false,
     true,
     "ERROR: Upgrade failed(",
     {},
     {},
     {}},
    {"UnlockRefused",
     "P4A23120000925",
     [](FaultRun&, const BayDrive& drive) { refuse_unlock(drive); },
     "ERROR\nUpgrade failed(*",
     false,
     false,
     "ERROR: Upgrade failed(",
     {},
     {},
     {}},
    {"MalformedDiagnosticData",
     "S5E22390004410",
     {},
     UPGRADE_SUCCESS,
     true,
     true,
     "Upgrade success",
     {},
     [](FaultRun&, const BayDrive& drive) { drive.sata->content.event_signature = 0xBEEF; },
     [](FaultRun&, const BayDrive&, Analysis& panel) {
         expect_failed_job(panel, "events", "");
         EXPECT_EQ(FaultRun::error_line(panel), "");
     }},
    {"HostileSizeInLogHeader",
     "N7A22470000352",
     {},
     UPGRADE_SUCCESS,
     true,
     true,
     "Upgrade success",
     {},
     [](FaultRun&, const BayDrive& drive) { drive.nvme->content.event_capacity = 0xFFFFFFFF; },
     [](FaultRun&, const BayDrive&, Analysis& panel) {
         expect_failed_job(panel, "events", "Read event log failed(");
         EXPECT_EQ(FaultRun::error_line(panel), "");
     }},
};

std::string case_name(const ::testing::TestParamInfo<FaultCase>& info)
{
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(OneDrive, FaultRun, ::testing::ValuesIn(FAULT_CASES), case_name);
