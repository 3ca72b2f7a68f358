// A technician's whole run on a healthy bay: scan, "Check Files", "Upgrade All", a new scan,
// "Analyze All"; then what every panel says, what every drive now runs and what the logs and
// archives hold.
#include "technician_bay.h"

#include "app/sealed_file_viewer.h"
#include "disk/analysis/analysis_archive.h"
#include "upgrade/upgrade_records.h"

#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using namespace ondrel;

namespace {

// Flattens the two-level tree into one string per top-level item, its children's first-column
// texts joined by spaces in display order, so comparing the result checks grouping and order
// together. A group without children gives just its title and a colon.
std::vector<std::string> tree_texts(const QTreeWidget& tree)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = tree.topLevelItem(i);
        std::string line = group->text(0).toStdString() + ":";
        for (int j = 0; j < group->childCount(); ++j)
            line += " " + group->child(j)->text(0).toStdString();
        texts.push_back(line);
    }
    return texts;
}

}  // namespace

class TechnicianRun : public TechnicianBay {};

TEST_F(TechnicianRun, UpgradesEveryDriveThenAnalysesEveryDrive)
{
    open_window();
    // Six serials stand under one group and two under the other, each group in ascending order; a
    // drive filed in the wrong group or out of order fails here.
    EXPECT_EQ(tree_texts(widget<QTreeWidget>("treeDevices")),
              (std::vector<std::string>{"Hard Disks: K8C23080001063 N7A22470000352 P3B21450002281 P4A23120000925 "
                                        "S4D21160007735 S5E22390004410",
                                        "Boot Disks: P4A23120000931 S6F23020001184"}));

    check_files();
    auto upgrades = upgrade_panels();
    // The panels are looked up by serial from here on, after the upgrade too, so each drive needs
    // its own entry before the loops start.
    ASSERT_EQ(upgrades.size(), drives.size());
    for (const BayDrive& drive : drives) {
        Upgrade& panel = *upgrades.at(drive.serial);
        EXPECT_TRUE(panel.action_button()->isEnabled()) << drive.serial << "\n" << panel.log().toStdString();
        EXPECT_EQ(panel.upgrade_product_version().toStdString(), drive.new_product_version) << drive.serial;
    }

    for (const BayDrive& drive : drives)
        EXPECT_EQ(tree_status(drive.serial), "ready") << drive.serial;
    upgrade_all();
    // An assertion that ends the test, because front() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(upgrade_questions.size(), 1u) << "one question before every drive's upgrade";
    ASSERT_EQ(upgrade_questions.front().size(), drives.size());
    for (const PanelOffer& offer : upgrade_questions.front()) {
        // An offer names its drive by serial, so the package kind is looked up in the bay's list.
        // Both incompatible kinds must warn of data loss, even the one that keeps the BBT; a
        // compatible kind must not.
        const bool incompatible = std::any_of(drives.begin(), drives.end(), [&offer](const BayDrive& drive) {
            return drive.serial == offer.drive.toStdString() && (drive.kind == PackageKind::incompatible_keep_bbt ||
                                                                 drive.kind == PackageKind::incompatible_clear_bbt);
        });
        EXPECT_EQ(offer.loses_data, incompatible) << offer.drive.toStdString();
    }
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    for (const BayDrive& drive : drives) {
        Upgrade& panel = *upgrades.at(drive.serial);
        // The panel's log is added to the failure text, since the final message alone would not
        // tell which step went wrong.
        EXPECT_EQ(final_message(panel), "INFO\nUpgrade Success!") << drive.serial << "\n" << panel.log().toStdString();
        EXPECT_EQ(panel.current_product_version().toStdString(), drive.new_product_version) << drive.serial;
        EXPECT_FALSE(panel.action_button()->isEnabled()) << drive.serial;

        // The panel's labels could be right while the drive is not, so the versions are compared
        // again with the drive's own state.
        const DriveTruth now = truth_of(drive);
        EXPECT_TRUE(now.user_mode) << drive.serial;
        EXPECT_EQ(now.firmware_version, drive.new_firmware) << drive.serial;
        EXPECT_EQ(now.configuration, drive.new_configuration) << drive.serial;
        EXPECT_EQ(now.product_version, drive.new_product_version) << drive.serial;

        // Built anew from the serial and the root folder after the run: a finished upgrade must
        // leave neither a pending record nor a loader identity behind.
        const UpgradeRecords records(drive.serial, root);
        EXPECT_FALSE(records.has_pending()) << drive.serial;
        EXPECT_FALSE(records.has_loader_identity()) << drive.serial;

        const auto lines = log_lines(upgrade_log_file_name(drive.serial));
        EXPECT_TRUE(has_line(lines, "Start upgrade...")) << drive.serial;
        EXPECT_TRUE(has_line(lines, "Upgrade success")) << drive.serial;
        EXPECT_TRUE(has_line_starting(lines, "Current config: " + drive.new_configuration)) << drive.serial;
    }
    {
        // A panel's log button shows the drive's upgrade log in the viewer.
        Upgrade& panel = *upgrades.at(drives.front().serial);
        panel.findChild<QPushButton*>(QStringLiteral("pushButtonViewLog"))->click();
        const auto viewers = panel.findChildren<SealedFileViewer*>();
        ASSERT_EQ(viewers.size(), 1);
        EXPECT_TRUE(viewers.front()->is_open());
        EXPECT_NE(viewers.front()->text().find("Upgrade success"), std::string::npos);
        // findChildren returned a separate list, so deleting the viewers, which also detaches them
        // from the panel, does not disturb the list being walked.
        qDeleteAll(viewers);
    }
    const auto main_lines = log_lines(main_log_file_name);
    EXPECT_TRUE(has_line(main_lines, "Build Hard Disks tree"));
    EXPECT_TRUE(has_line(main_lines, "Build Boot Disks tree"));
    // For the eight serials in the tree above this reads "8 of 8 done".
    const std::string all_done = std::to_string(drives.size()) + " of " + std::to_string(drives.size()) + " done";
    EXPECT_EQ(progress_summary(), all_done);

    // The drives that ran their loader now run their user firmware: a new scan files them so.
    widget<QToolButton>("actionScan_Drives").click();
    // The click only starts the scan; the drive lists and tree are read once it has ended.
    wait_for_scan();
    // The split of six and two becomes eight and none.
    ASSERT_EQ(window->drives().disks.size(), drives.size());
    EXPECT_TRUE(window->drives().bdisks.empty());
    for (const BayDrive& drive : drives)
        EXPECT_EQ(tree_status(drive.serial), "done") << drive.serial << ": the scan keeps what was done";
    EXPECT_EQ(progress_summary(), all_done);

    analyze_all();
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    const auto analyses = analysis_panels();
    ASSERT_EQ(analyses.size(), drives.size());
    for (const BayDrive& drive : drives) {
        const Analysis& panel = *analyses.at(drive.serial);
        // Ends the test at the first drive without an archive, as the checks below need a file to
        // open.
        ASSERT_FALSE(panel.archive_file().empty()) << drive.serial << "\n" << panel.log().toStdString();
        const Json archive = open_archive(panel.archive_file());
        EXPECT_EQ(archive.at("serial number"), drive.serial);
        // Every job is there: a record where the drive answered, the failure where its line
        // has no such answer (SATA drives keep no FTL or VPD page).
        for (const char* job : COLLECTION_JOBS) {
            // Must stop the test when the key is absent, because at() on a missing key throws.
            ASSERT_TRUE(archive.contains(job)) << drive.serial << " " << job;
            // A nonzero error is accepted here, provided no parsed data stands beside it.
            if (archive.at(job).at("error") != 0) {
                EXPECT_FALSE(archive.at(job).contains("parsed")) << drive.serial << " " << job;
            }
        }
        ASSERT_TRUE(archive.contains(JOURNAL_KEY)) << drive.serial;
        // The loop above would pass an archive in which every job failed; these four must succeed
        // on each drive.
        for (const char* job : {"info", "smart", "bbt", "pec"}) {
            EXPECT_EQ(archive.at(job).at("error"), 0) << drive.serial << " " << job << ": " << archive.at(job).dump();
        }
        // Ties the two halves of the run together: the analysis must read back the version the
        // upgrade installed.
        EXPECT_EQ(archive.at("info").at("parsed").at("product version"), drive.new_product_version) << drive.serial;
        EXPECT_TRUE(
            has_line_starting(log_lines(analyze_log_file_name(drive.serial)), "Analyze data has been saved in "))
            << drive.serial;
    }
}
