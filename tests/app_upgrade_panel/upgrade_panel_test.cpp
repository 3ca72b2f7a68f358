/*
 * Drives the upgrade panel against virtual drives and checks what the user sees, what reaches the
 * drive and which records stay on disk. A test adds a drive to the bay, reads its state through a
 * worker, seals a package that names this state, and only then makes a panel, because the packages
 * are searched while the panel is made. Clicking the action button runs the job, and events are
 * pumped until the panel and the workers are idle, so the checks that follow see a finished
 * result. The fixture's folder holds the keys, packages, logs and pending records, which is how
 * one panel leaves work for the next. The counters of started and ended work are shared by the
 * panels of a test.
 */
#include "app/upgrade_panel.h"

#include "app/ui/round_progress_bar.h"
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/record/parse.h"
#include "demo/demo_bay.h"
#include "demo/demo_drive_states.h"
#include "demo/demo_packages.h"
#include "upgrade/package_discovery.h"
#include "utils/file_io.h"
#include "support/family_bay.h"
#include "support/package_sealing.h"
#include "support/worker_messages.h"
#include "workflow/upgrade_flow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLayout>
#include <QTemporaryDir>
#include <QTimer>

using namespace ondrel;
using namespace ondrel::emulator;
using Json = nlohmann::ordered_json;

namespace {

// Each field is an empty string when the drive's answer has no text under that key.
struct DriveFacts {
    std::string config, fw, pv, project;
};

// The drive as its worker reads it ("info -b").
DriveFacts read_state(DiskWorker& worker)
{
    // The last message of the job carries the answer, so whatever was reported before it is
    // ignored.
    WorkerMessages messages(worker);
    const auto answer = run_job(worker, messages, "info -b");
    const Record record = parse_record(answer.back().second);
    // A missing key and a value that is not text both give an empty string, so a caller can't tell
    // them apart.
    auto text = [&](const char* key) {
        const Value* value = record.find(key);
        return value != nullptr && value->is_text() ? value->as_text() : std::string();
    };
    // "board config" wins over "config" when the answer has both, and "config" is used only when
    // the first is missing or empty.
    const std::string board = text("board config");
    return {board.empty() ? text("config") : board, text("firmware version"), text("product version"), text("project")};
}

// A null box gives an empty string, so comparing the text of a box that was not made fails the
// check instead of crashing the test.
std::string plain(QTextBrowser* box)
{
    return box ? box->toPlainText().toStdString() : std::string();
}

}  // namespace

// Gives the tests a bay of virtual drives, a folder with the package keys, and helpers to seal
// packages and run panels to the end of their work.
class UpgradePanel : public FamilyBayTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the tests use the bay it sets up. The root must be
        // known before the key file can be written below it.
        FamilyBayTest::SetUp();
        root = folder.path().toStdString();
        write_demo_package_key_file(root / "keys.json");
    }

    // Seals a package with ondrel-cli from a description and an image of the bay's format.
    void seal(const std::string& name, const Json& bins, const Json& disk_info)
    {
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // without the package. The sealing step returns an empty string on success and otherwise a
        // text that the failure prints.
        ASSERT_EQ(seal_one_entry_package(root, root / "keys.json", name, bins, disk_info), "");
    }

    // Describes the firmware a package brings. What the package applies to is told separately by
    // item().
    static Json bins(const std::string& config, const std::string& fw, const std::string& pv, const std::string& type)
    {
        return Json{{"fw config", config}, {"fw ver", fw}, {"product version", pv}, {"user type", type}};
    }
    // Describes the one drive state a package accepts. Firmware and product version share a field,
    // joined by a comma: firmware "A1" with product version "B2" becomes "A1,B2". By default the
    // entry is compatible and does not keep the bad-block table.
    static Json item(const DriveFacts& state, bool compatible = true, bool keep_bbt = false)
    {
        return Json::array({Json{{"disk config", state.config},
                                 {"disk fw ver", state.fw + "," + state.pv},
                                 {"is compatible", compatible},
                                 {"keep bbt", keep_bbt}}});
    }

    // A panel as the main window makes it, with the packages below "fwb" found anew.
    std::unique_ptr<Upgrade> panel_for(std::shared_ptr<DiskWorker> worker)
    {
        // The search runs at each call, so a package must be sealed before the panel is made. One
        // sealed later is not seen by a panel that already exists.
        const auto packages = std::make_shared<const FoundPackages>(
            check_upgrade_files(root / "fwb", installed_keys().fwb_key, [](const std::string&) {}));
        // The copy is taken before the move below empties the parameter. It lets settle() ask the
        // worker whether it still runs, and keeps the worker alive when its panel is gone.
        workers.push_back(worker);
        auto panel = std::make_unique<Upgrade>(std::move(worker), packages, QStringLiteral("main log line\n"), root);
        // Connected before settling, so signals sent during the preparation would be counted too.
        // The counts add up over the panels of a test.
        QObject::connect(panel.get(), &JobPanel::work, [this] { ++works; });
        QObject::connect(panel.get(), &JobPanel::done, [this] { ++dones; });
        // The preparation ends here, so a test can look at the boxes and the button as soon as it
        // has the panel.
        settle(*panel);
        return panel;
    }

    // The panel of an NVMe drive with a package that upgrades it.
    std::unique_ptr<Upgrade> ready_panel(const std::string& serial)
    {
        // The drive's own facts go into both halves of the package: the configuration stays the
        // same and just the firmware and product version are new, which makes the panel ready to
        // upgrade.
        auto drive = add_vt(VtProject::p3, VtMode::user, serial);
        auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), serial);
        const DriveFacts facts = read_state(*worker);
        seal("p3", bins(facts.config, "P3NEW001", "PV-NEW", "P3"), item(facts));
        return panel_for(worker);
    }

    // Lets the worker's queued statuses reach the panel until nothing more happens (its preparation
    // and its job ended included: they wait for the log's writes).
    void settle(Upgrade& panel)
    {
        QElapsedTimer limit;
        limit.start();
        // One idle round is not enough, because a status that was just handled can start more
        // work. Ten idle rounds in a row are needed.
        int quiet_rounds = 0;
        // After 60 seconds the loop gives up without failing by itself. A job that hangs shows in
        // the checks that follow.
        while (quiet_rounds < 10 && limit.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The panel's counters and the worker threads are both asked, since either can be busy
            // while the other is already idle. Workers of earlier panels in the same test count as
            // well.
            const bool busy =
                panel.running_preparations() > 0 || panel.running_jobs() > 0 ||
                std::any_of(workers.begin(), workers.end(), [](const auto& worker) { return worker->isRunning(); });
            // A busy round throws the count away: after nine idle rounds and a busy one, ten new
            // idle rounds are needed.
            quiet_rounds = busy ? 0 : quiet_rounds + 1;
            if (busy)
                QThread::msleep(5);
        }
    }

    // Qt ignores click() on a disabled button, so on a blocked panel this just settles and starts
    // nothing.
    void click(Upgrade& panel)
    {
        panel.action_button()->click();
        settle(panel);
    }

    // The added newline means that the text must reach the end of its line. The start is not tied
    // down, so anything the log puts before the text does not matter.
    bool logged(const Upgrade& panel, const std::string& line) const
    {
        return panel.log().contains(QString::fromStdString(line + "\n"));
    }

    // Declared before the other members and so destroyed after them: the directory is removed once
    // the fixture has let go of its workers.
    QTemporaryDir folder;
    std::filesystem::path root;
    // Workers given to panel_for(), held until the test ends or clears the list. A test that
    // replaces the bay has to clear it first.
    std::vector<std::shared_ptr<DiskWorker>> workers;
    // How often a panel said that work began and that it ended. Equal counts mean that no panel
    // left the window busy.
    int works = 0;
    int dones = 0;
};

TEST_F(UpgradePanel, CompatibleSameConfigurationUpgradesAndSaysSo)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3SAME01");
    auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), "P3SAME01");
    const DriveFacts before = read_state(*worker);
    // Same configuration, new firmware and product version: the plain case, in which nothing on
    // the drive has to be deleted.
    seal("p3", bins(before.config, "P3NEW001", "PV-NEW", "P3"), item(before));

    auto panel = panel_for(worker);
    EXPECT_EQ(panel->current_product_version().toStdString(), before.pv);
    EXPECT_EQ(panel->upgrade_product_version(), "PV-NEW");
    ASSERT_TRUE(panel->action_button()->isEnabled());
    click(*panel);

    EXPECT_EQ(plain(panel->info_box()), "INFO\nUpgrade Success!");
    // indexOf() gives -1 when the text is absent, so this asks for the green colour anywhere in
    // the box's markup.
    EXPECT_NE(panel->info_box()->toHtml().indexOf(QLatin1String("#00ff00")), -1);
    EXPECT_EQ(panel->current_product_version(), "PV-NEW");
    EXPECT_EQ(panel->progress_bar().value(), 100);
    // 14000 ms divided by 98 steps is 142.86, which the whole-number interval cuts to 142.
    EXPECT_EQ(panel->timer()->interval(), 142) << "blocking 0 to 98 in 14 s steps every 142 ms";
    EXPECT_FALSE(panel->action_button()->isEnabled());
    EXPECT_EQ(works, 1);
    EXPECT_EQ(dones, 1);
    // Asked from the drive again, so the check does not rest on what the panel says about itself.
    const DriveFacts after = read_state(*worker);
    EXPECT_EQ(after.fw, "P3NEW001");
    EXPECT_EQ(after.pv, "PV-NEW");
    // rfind() with position 0 can match only at the start, which makes it a test for the prefix
    // "delete".
    EXPECT_TRUE(std::none_of(drive->history.actions.begin(), drive->history.actions.end(),
                             [](const std::string& action) { return action.rfind("delete", 0) == 0; }))
        << "a same-configuration download deletes nothing";
    EXPECT_TRUE(logged(*panel, "Start upgrade..."));
    // The log of the main window handed to the panel stays in front of the panel's own lines.
    EXPECT_TRUE(panel->log().startsWith("main log line\n"));
}

TEST_F(UpgradePanel, DifferentConfigurationAndIncompatibleEntriesOfBothFamilies)
{
    auto sata = add_sx(SxProject::s5, SxMode::user, "S5DIFF01");
    auto nvme = add_vt(VtProject::n7, VtMode::user, "N7INCOMP1");
    auto sata_worker = std::make_shared<DiskCom>(bay->node_of(*sata), "S5DIFF01");
    auto nvme_worker = std::make_shared<DiskCom>(bay->node_of(*nvme), "N7INCOMP1");
    const DriveFacts s5 = read_state(*sata_worker);
    const DriveFacts n7 = read_state(*nvme_worker);
    // The configuration changes but the entry is marked compatible, so this panel has no warning
    // to show.
    seal("s5", bins("S5NEWCFG", "S5NEWFW", "S5PV2", "S5"), item(s5));
    // Here it is the other way round: the configuration stays, but the entry is incompatible and
    // does not keep the bad-block table. Both facts must appear in the warning.
    seal("n7", bins(n7.config, "VTN7013B", "N7PV2", "N7"), item(n7, false, false));

    // Both packages are in place before the first panel is made, so each panel has to pick the one
    // for its own drive.
    auto sata_panel = panel_for(sata_worker);
    auto nvme_panel = panel_for(nvme_worker);
    EXPECT_EQ(sata_panel->warning_box(), nullptr);
    ASSERT_NE(nvme_panel->warning_box(), nullptr);
    EXPECT_NE(plain(nvme_panel->warning_box()).find("data loss"), std::string::npos);
    EXPECT_NE(plain(nvme_panel->warning_box()).find(", The BBT will be cleared"), std::string::npos);
    EXPECT_NE(nvme_panel->warning_box()->toHtml().indexOf(QLatin1String("#ffaa00")), -1);

    click(*sata_panel);
    click(*nvme_panel);
    EXPECT_EQ(plain(sata_panel->info_box()), "INFO\nUpgrade Success!");
    EXPECT_EQ(plain(nvme_panel->info_box()), "INFO\nUpgrade Success!") << nvme_panel->log().toStdString();
    EXPECT_EQ(nvme_panel->warning_box(), nullptr) << "the warning goes when the upgrade starts";
    // The SATA drive really took the new configuration; its success message alone would not prove
    // that.
    EXPECT_EQ(read_state(*sata_worker).config, "S5NEWCFG");
    EXPECT_NE(std::find(nvme->history.actions.begin(), nvme->history.actions.end(), "format 0"),
              nvme->history.actions.end())
        << "an incompatible download formats without keeping the bad-block table";
    // One start and one end from each of the two panels.
    EXPECT_EQ(works, 2);
    EXPECT_EQ(dones, 2);
}

TEST_F(UpgradePanel, PanelsThatStayBlocked)
{
    auto system = add_vt(VtProject::p3, VtMode::user, "P3SYS001");
    auto other = add_vt(VtProject::k8, VtMode::user, "K8TYPE01");
    // No package is sealed for this drive, so its search ends with nothing that fits.
    auto lonely = add_vt(VtProject::n7, VtMode::user, "N7NONE01");
    // The last argument marks the worker's drive as the system disk, which is what rules out a
    // change of configuration.
    auto system_worker = std::make_shared<DiskCom>(bay->node_of(*system), "P3SYS001", true);
    auto other_worker = std::make_shared<DiskCom>(bay->node_of(*other), "K8TYPE01");
    auto lonely_worker = std::make_shared<DiskCom>(bay->node_of(*lonely), "N7NONE01");
    const DriveFacts p3 = read_state(*system_worker);
    const DriveFacts k8 = read_state(*other_worker);
    seal("p3", bins("OTHERCFG", "F", "PV", "P3"), item(p3));  // a different configuration: not for a system disk
    seal("k8", bins(k8.config, "F", "PV", "P3"), item(k8));   // built for another line

    auto system_panel = panel_for(system_worker);
    auto other_panel = panel_for(other_worker);
    auto lonely_panel = panel_for(lonely_worker);
    const std::string not_found = "INFO\nUpgrade file not found, please put the upgrade files under the \"fwb\" folder";
    // The box shows the same text as for a drive with no package at all. The real reason, that a
    // system disk can't change its configuration, is found only in the log.
    EXPECT_EQ(plain(system_panel->info_box()), not_found);
    EXPECT_TRUE(logged(*system_panel, "WARNING: System disk not support upgrade with different config"));
    EXPECT_EQ(plain(other_panel->warning_box()), "WARNING\nWrong user binary file, please check your upgrade file");
    EXPECT_EQ(plain(lonely_panel->info_box()), not_found);
    for (Upgrade* panel : {system_panel.get(), other_panel.get(), lonely_panel.get()}) {
        EXPECT_FALSE(panel->action_button()->isEnabled());
        click(*panel);  // "Upgrade All" reaches disabled buttons too
    }
    // None of the three clicks started a job, because the buttons were disabled.
    EXPECT_EQ(works, 0);
}

TEST_F(UpgradePanel, RestartPathWritesTheProductVersionInTheNextPanel)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3PV0001");
    auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), "P3PV0001", true);  // a system disk is not rescanned
    const DriveFacts before = read_state(*worker);
    // The configuration has to stay the same, as a system disk is refused a different one.
    seal("p3", bins(before.config, "P3NEWPV1", "PV-AFTER", "P3"), item(before));

    auto first = panel_for(worker);
    click(*first);
    EXPECT_EQ(plain(first->info_box()), "INFO\nPlease restart your computer then re-open the tool to upgrade.");
    // Made with the same serial and root as the panel, so it looks at the very record the panel
    // writes.
    const UpgradeRecords records("P3PV0001", root);
    // The pending record is three lines in the order configuration, firmware, product version,
    // without a newline at the end. The bytes are compared whole, so a change of the format shows
    // here.
    const std::string pending = before.config + "\nP3NEWPV1\nPV-AFTER";
    EXPECT_EQ(read_whole_file(records.pending_path()), Bytes(pending.begin(), pending.end()));

    drive->reset();  // the computer restarts; the new firmware runs
    // Same worker, new panel: what it knows of the first step comes from the record on disk and
    // from the drive, not from the first panel.
    auto second = panel_for(worker);
    EXPECT_TRUE(logged(*second, "check_P3PV0001 file exist under temp folder, set product version"));
    EXPECT_EQ(second->upgrade_product_version(), "PV-AFTER");
    click(*second);
    EXPECT_EQ(plain(second->info_box()), "INFO\nUpgrade succeeded! Please remove the disk.");
    EXPECT_EQ(second->current_product_version(), "PV-AFTER");
    // The record must go once the product version is set, or the next panel would take up the
    // finished upgrade again.
    EXPECT_FALSE(records.has_pending());
    // Each of the two steps counts as a job of its own.
    EXPECT_EQ(works, 2);
    EXPECT_EQ(dones, 2);

    // A record that does not match the drive's firmware tells of an upgrade that never took
    // effect, so the panel must report it rather than go on.
    records.write_pending("WRONG", "X", "Y");
    auto blocked = panel_for(worker);
    EXPECT_EQ(plain(blocked->error_box()), "ERROR\nThe previous upgrade was not successful");
}

TEST_F(UpgradePanel, LostBetweenBootsRecordsTheIdentityForTheLoaderPanel)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3LOST01");
    auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), "P3LOST01");
    const DriveFacts before = read_state(*worker);
    // The configuration differs from the drive's, so this is not the simple path of the first
    // test.
    seal("p3", bins("P3CFGNEW", "P3FWNEW", "PVNEW", "P3"), item(before));
    // Set before the click, so that the drive does not come back while the upgrade waits for it,
    // and the panel has to ask for a shutdown.
    drive->away_rounds = -1;

    auto first = panel_for(worker);
    click(*first);
    EXPECT_EQ(plain(first->warning_box()), "INFORMATION\nPlease shutdown your computer, then execute the tool again!");
    const UpgradeRecords records("P3LOST01", root);
    // The record holds the identity from before the upgrade, joined by underscores, because that
    // is the state the package names in its entry.
    const std::string identity = before.config + "_" + before.fw + "_" + before.pv;
    EXPECT_EQ(read_whole_file(records.loader_identity_path()), Bytes(identity.begin(), identity.end()));

    // After the shutdown the drive shows up in its loader.
    auto loader = add_vt(VtProject::p3, VtMode::loader, "P3LOST01");
    // A different worker class serves a drive in its loader, but the serial is the same, and the
    // record is found by the serial.
    auto loader_worker = std::make_shared<DiskBCom>(bay->node_of(*loader), "P3LOST01");
    auto second = panel_for(loader_worker);
    EXPECT_TRUE(logged(*second, "Current disk status is loader"));
    EXPECT_TRUE(logged(*second, "Find P3LOST01 file exist in temp folder, get disk info from it"));
    // The button can be enabled here because the recorded identity stands in for the drive facts
    // that the package is compared with.
    ASSERT_TRUE(second->action_button()->isEnabled()) << second->log().toStdString();
    click(*second);
    EXPECT_EQ(plain(second->info_box()), "INFO\nUpgrade Success!");
    // Removed after the success, so a later loader panel does not start from an outdated identity.
    EXPECT_FALSE(records.has_loader_identity());
}

TEST_F(UpgradePanel, MessageBoxesShowDriveTextAsText)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3TEXT01");
    auto panel = panel_for(std::make_shared<DiskCom>(bay->node_of(*drive), "P3TEXT01"));
    // If the text were taken as markup, the tags would vanish from the plain text and the
    // ampersand could be read as the start of an entity.
    QTextBrowser* box = panel->message_box("error", "<b>bold</b> & \"quoted\"");
    EXPECT_EQ(plain(box), "ERROR\n<b>bold</b> & \"quoted\"");
    EXPECT_EQ(box->objectName(), "textBrowser");
    EXPECT_GE(box->minimumHeight(), 100);
    // The header picks the colour: red for "error", and white for "info" with an ordinary text.
    EXPECT_NE(box->toHtml().indexOf(QLatin1String("#ff0000")), -1);
    EXPECT_NE(panel->message_box("info", "all fine")->toHtml().indexOf(QLatin1String("#ffffff")), -1);
}

TEST_F(UpgradePanel, AWithdrawnMessageLeavesNoTraceInTheNextOne)
{
    auto panel = ready_panel("P3TEXT02");
    ASSERT_TRUE(panel->action_button()->isEnabled()) << "ready: the box of its closing message is made ahead";
    panel->show();
    // isVisibleTo() asks whether a box would show within the panel, so boxes kept aside and hidden
    // are not counted, whatever state the window itself is in.
    const auto shown_boxes = [&] {
        int shown = 0;
        for (QTextBrowser* box : panel->findChildren<QTextBrowser*>(QStringLiteral("textBrowser")))
            shown += box->isVisibleTo(panel.get()) ? 1 : 0;
        return shown;
    };
    // Compared with later counts instead of a fixed number, as the panel may already show boxes of
    // its own.
    const int before = shown_boxes();
    // The flow's signals are sent by hand, so the message handling is tested without running a
    // job.
    emit panel->flow().message(QStringLiteral("warning"), QStringLiteral("a long warning text that was shown first"));
    emit panel->flow().message(QStringLiteral("info"), QStringLiteral("first info"));
    EXPECT_EQ(shown_boxes(), before + 2);
    emit panel->flow().messages_withdrawn();
    // Withdrawing takes away both kinds at once: the accessors give null and neither box still
    // takes up room in the panel.
    EXPECT_EQ(panel->warning_box(), nullptr);
    EXPECT_EQ(panel->info_box(), nullptr);
    EXPECT_EQ(shown_boxes(), before);

    emit panel->flow().message(QStringLiteral("info"), QStringLiteral("second"));
    // The exact text matters: a box used again must hold nothing of "first info" or of the long
    // warning.
    QTextBrowser* box = panel->info_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(plain(box), "INFO\nsecond");
    EXPECT_EQ(panel->findChild<QGroupBox*>("groupBox")->layout()->indexOf(box), 0) << "the newest message is topmost";
    EXPECT_EQ(shown_boxes(), before + 1);
}

// A message box is as high as its text at the width it is shown with: made in place, kept aside
// or new, it is not left with the height of another width.
TEST_F(UpgradePanel, AMessageBoxFitsItsTextAtItsWidth)
{
    auto panel = ready_panel("P3TEXT03");
    ASSERT_TRUE(panel->action_button()->isEnabled()) << "ready: the box of its closing message is made ahead";
    // A fixed size keeps the width of the text area well above the 300 pixels asked for below.
    panel->resize(520, 700);
    panel->show();
    const QString long_text =
        QStringLiteral("a warning long enough to need several lines at any width a panel has ").repeated(4);
    // An assertion in a lambda leaves just the lambda, so after a null box the test goes on with
    // the next case.
    const auto expect_fitted = [&](QTextBrowser* box, const char* which) {
        ASSERT_NE(box, nullptr) << which;
        // Shows that the layout has run. In a box not yet laid out, text and viewport could agree
        // on a meaningless width.
        EXPECT_GT(box->viewport()->width(), 300) << which;
        EXPECT_EQ(box->document()->textWidth(), box->viewport()->width()) << which;
        // The height is that of the text plus 10, but at least 100: text 150 high gives 160, while
        // text 40 high gives 100.
        EXPECT_EQ(box->height(), std::max(100, static_cast<int>(box->document()->size().height()) + 10)) << which;
    };
    for (const QString& header : {QStringLiteral("warning"), QStringLiteral("info")}) {
        emit panel->flow().message(header, long_text);
        // The layout gives the box its final width while events are handled, so measuring earlier
        // would see an old size.
        QCoreApplication::processEvents();
        expect_fitted(header == QLatin1String("info") ? panel->info_box() : panel->warning_box(), qPrintable(header));
    }
    // A withdrawn box given a short text takes the height of that text.
    emit panel->flow().messages_withdrawn();
    emit panel->flow().message(QStringLiteral("info"), QStringLiteral("short"));
    QCoreApplication::processEvents();
    // The earlier info text was long. A box that kept its old height would be too high for the one
    // word.
    expect_fitted(panel->info_box(), "reused");
}

TEST_F(UpgradePanel, TheRingKeepsItsDarkFaceWhenThePanelIsLeftOutAndTakenBack)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3RING01");
    auto panel = panel_for(std::make_shared<DiskCom>(bay->node_of(*drive), "P3RING01"));
    panel->resize(500, 500);
    auto& box = *panel->findChild<QGroupBox*>("groupBox");
    // The ring's corner lies outside its circles: the panel's ground, never a light square.
    const auto corner_lightness = [&] { return panel->progress_bar().grab().toImage().pixelColor(1, 1).lightnessF(); };
    // lightnessF() runs from 0 for black to 1 for white, so this accepts the darker half.
    EXPECT_LT(corner_lightness(), 0.5);
    // Unchecking the group box leaves the panel out and checking it takes the panel back. Qt
    // disables and enables the children on the way, which can change how they are painted.
    box.setChecked(false);
    box.setChecked(true);
    EXPECT_LT(corner_lightness(), 0.5);
}

TEST_F(UpgradePanel, TheDemoFinishesATwoStepUpgradeAfterItStartsAgain)
{
    // The demo's P3 drive runs a new firmware only after the computer restarts.
    const std::string serial = "P3B21450002281";
    const std::filesystem::path states = root / DEMO_DRIVE_STATES_FILE;
    // Each start builds a new bay. From the second start on, the saved states are put back before
    // the bay is installed, so no worker meets drives in their initial state.
    auto start_demo = [this](bool first) {
        bay = make_demo_bay(demo_keys());
        if (!first) {
            EXPECT_EQ(restore_drive_states(root / DEMO_DRIVE_STATES_FILE, *bay), std::nullopt);
        }
        bay->install();
    };
    // Gives a null pointer when the bay has no drive with this serial. The node comes from the
    // current bay, so a worker must be made anew after each start.
    auto worker_for = [this](const std::string& wanted) {
        std::shared_ptr<DiskWorker> worker;
        bay->for_each_drive([&](VirtualDrive& drive) {
            if (drive.serial() == wanted)
                worker = std::make_shared<DiskCom>(bay->node_of(drive), wanted);
        });
        return worker;
    };
    start_demo(true);
    write_missing_demo_packages(root / "fwb", *demo_keys().fwb_key);
    auto first = panel_for(worker_for(serial));
    ASSERT_TRUE(first->action_button()->isEnabled()) << first->log().toStdString();
    // Kept from before the first step, to compare with the product version after the second.
    const QString target = first->upgrade_product_version();
    click(*first);
    EXPECT_EQ(plain(first->info_box()), "INFO\nPlease restart your computer then re-open the tool to upgrade.");
    ASSERT_TRUE(UpgradeRecords(serial, root).has_pending());
    // The panel and the list both own the worker, so both must let go of it before the bay that
    // its node belongs to is replaced.
    first.reset();
    workers.clear();

    // The demo ends: the drives go through a power cycle and keep their state.
    power_cycle_drives(*bay);
    // Saved after the power cycle, because that is what puts the new firmware to work. Saved
    // earlier, the states would still describe the drive before its restart.
    save_drive_states(states, *bay);
    start_demo(false);
    // The new bay knows of the first step only through the restored states, and the panel through
    // the pending record.
    auto second = panel_for(worker_for(serial));
    EXPECT_TRUE(logged(*second, "check_" + serial + " file exist under temp folder, set product version"));
    EXPECT_EQ(second->error_box(), nullptr) << "the drive runs the recorded firmware";
    ASSERT_TRUE(second->action_button()->isEnabled()) << second->log().toStdString();
    click(*second);
    EXPECT_EQ(plain(second->info_box()), "INFO\nUpgrade succeeded! Please remove the disk.");
    EXPECT_EQ(second->current_product_version(), target);
    EXPECT_FALSE(UpgradeRecords(serial, root).has_pending());
}

namespace {

// A worker whose download answers one scripted status; the rest of its jobs reach the drive.
class ScriptedDownload : public DiskCom {
public:
    ScriptedDownload(const std::string& node, const std::string& serial, std::string status)
        : DiskCom(node, serial), status_(std::move(status))
    {}

protected:
    std::vector<Command> commands() override
    {
        // The scripted "dnld" goes in front of the inherited commands, which stay in the list, so
        // reading the drive's state still works. It reports its status with error code 0 and
        // writes nothing to the drive.
        std::vector<Command> list = DiskCom::commands();
        list.insert(list.begin(), {"dnld", [this](const JobRequest&) { report(0, status_); }});
        return list;
    }

private:
    std::string status_;
};

}  // namespace

TEST_F(UpgradePanel, AFinalStatusWithoutAWholeProgressStillEndsTheJob)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3PROG01");
    // Two final statuses, each with progress that is missing or is not a whole number: none, a
    // text, none, and the fraction 99.5.
    for (const std::string status : {"{'status': 'finished'}", "{'status': 'finished', 'progress': 'done'}",
                                     "{'status': 'reboot'}", "{'status': 'reboot', 'progress': 99.5}"}) {
        auto worker = std::make_shared<ScriptedDownload>(bay->node_of(*drive), "P3PROG01", status);
        const DriveFacts before = read_state(*worker);
        // The package of the round before is removed, so just the one sealed here can be found.
        std::filesystem::remove_all(root / "fwb");
        seal("p3", bins(before.config, "P3NEWFW1", "PV-PROG", "P3"), item(before));
        auto panel = panel_for(worker);
        // The counters belong to the fixture and would otherwise carry the earlier rounds into
        // this one.
        works = dones = 0;
        click(*panel);
        EXPECT_EQ(dones, 1) << status << ": the window is not left busy";
        // The bar reaches 100 because the status is final, not because of the progress sent with
        // it, which is unusable in these cases.
        EXPECT_EQ(panel->progress_bar().value(), 100) << status;
        EXPECT_NE(panel->info_box(), nullptr) << status;
    }
}

TEST_F(UpgradePanel, ARecordThatCannotBeWrittenFailsTheJobInsteadOfAskingForARestart)
{
    // "temp" is a file, so no record can be made in it.
    replace_file(root / "temp", Bytes{'x'});
    auto two_step = add_vt(VtProject::p3, VtMode::user, "P3NOREC1");
    // A system disk takes the path with a restart, which can't go on later without its pending
    // record.
    auto two_step_worker = std::make_shared<DiskCom>(bay->node_of(*two_step), "P3NOREC1", true);
    const DriveFacts p3 = read_state(*two_step_worker);
    seal("p3", bins(p3.config, "P3NEWREC", "PV-REC", "P3"), item(p3));
    auto panel = panel_for(two_step_worker);
    // Starts as true, so the check below also fails if the flow never says that it ended.
    bool succeeded = true;
    QObject::connect(&panel->flow(), &UpgradeFlow::ended, [&succeeded](bool ok) { succeeded = ok; });
    click(*panel);
    EXPECT_EQ(panel->info_box(), nullptr) << "no \"Please restart your computer\"";
    ASSERT_NE(panel->error_box(), nullptr);
    const std::string error = plain(panel->error_box());
    // The message names the file, so the user knows what could not be written.
    EXPECT_NE(error.find("temp/check_P3NOREC1 could not be written"), std::string::npos) << error;
    EXPECT_NE(error.find("Do not restart the computer"), std::string::npos) << error;
    EXPECT_FALSE(succeeded);
    // A failed job must also report its end, or the window would stay busy.
    EXPECT_EQ(dones, 1);

    auto lost = add_vt(VtProject::p3, VtMode::user, "P3NOREC2");
    auto lost_worker = std::make_shared<DiskCom>(bay->node_of(*lost), "P3NOREC2");
    const DriveFacts before = read_state(*lost_worker);
    // Clears away the first drive's package, so the second part works with its own.
    std::filesystem::remove_all(root / "fwb");
    seal("p3", bins("P3CFGNEW", "P3FWNEW", "PVNEW", "P3"), item(before));
    // Leads to the shutdown advice in the normal case. Here the loader identity can't be recorded,
    // so an error has to take its place.
    lost->away_rounds = -1;
    auto lost_panel = panel_for(lost_worker);
    click(*lost_panel);
    EXPECT_EQ(lost_panel->warning_box(), nullptr) << "the shutdown advice needs the record";
    ASSERT_NE(lost_panel->error_box(), nullptr);
    EXPECT_NE(plain(lost_panel->error_box()).find("temp/P3NOREC2 could not be written"), std::string::npos);
}

TEST_F(UpgradePanel, AnEntryWithoutItsConfigurationIsRefusedBeforeTheDownload)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3NOCFG1");
    auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), "P3NOCFG1");
    const DriveFacts before = read_state(*worker);
    Json entry = bins(before.config, "P3FWNOCF", "PV-NOCFG", "P3");
    // All else in the entry fits the drive, so the missing key is the one reason to refuse it.
    entry.erase("fw config");
    seal("p3", entry, item(before));
    auto panel = panel_for(worker);
    EXPECT_FALSE(panel->action_button()->isEnabled());
    EXPECT_EQ(plain(panel->warning_box()),
              "WARNING\nThe upgrade file has no \"fw config\", please check your upgrade file");
    click(*panel);
    EXPECT_EQ(works, 0);
    // Read straight from the virtual drive, without going through the worker.
    EXPECT_EQ(drive->firmware(), before.fw) << "nothing was written to the drive";
}

TEST_F(UpgradePanel, AnUpgradeLogThatCannotBeWrittenIsShown)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "P3NOLOG1");
    auto worker = std::make_shared<DiskCom>(bay->node_of(*drive), "P3NOLOG1");
    // The hook returns an error number for files whose name starts with "UPGRADE-", here that of a
    // full disk, and 0 for others, which lets them be written.
    install_write_fault([](const std::filesystem::path& path) {
        return path.filename().string().rfind("UPGRADE-", 0) == 0 ? ENOSPC : 0;
    });
    auto panel = panel_for(worker);
    // Taken out before the first assertion, since one that fails leaves the test at once and the
    // fault would stay in place for later tests.
    install_write_fault(nullptr);
    ASSERT_NE(panel->error_box(), nullptr);
    const std::string error = plain(panel->error_box());
    EXPECT_NE(error.find("The upgrade log could not be written"), std::string::npos) << error;
    EXPECT_NE(error.find("UPGRADE-P3NOLOG1.DEBUG"), std::string::npos) << error;
    // The flow keeps the failure as well, so it can be asked for apart from the error box.
    EXPECT_EQ(panel->flow().log_write_failure().isEmpty(), false);
}
