// The technician's run when the working directory fails the tool: the "log" folder refuses
// writes during the upgrades, or the disk fills up while an archive is written. The drive work
// goes on, the window says what it cannot write, and nothing written before is lost.
#include "technician_bay.h"

#include "disk/analysis/analysis_archive.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cerrno>

using namespace ondrel;

// Runs the technician's upgrade and analysis while `install_write_fault` makes chosen writes fail.
// The handler given to it gets the path of a write and answers an errno value, or 0 to let the
// write through. Each test first lets some files be written, then installs its handler, repeats
// the work and compares the files with what they held before. An empty handler ends the fault, and
// `TearDown` installs one even when an assertion ended the test early.
class FileFaults : public TechnicianBay {
protected:
    void TearDown() override
    {
        // The handler is not owned by the fixture and may refer to an element of `drives`, so it
        // has to go while the fixture still exists.
        install_write_fault({});
        TechnicianBay::TearDown();
    }

    // Compares whole path components: `log/a/b` matches at any depth, while `catalog/b` or `b.log`
    // does not.
    static bool in_log_folder(const std::filesystem::path& path)
    {
        return std::any_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == "log"; });
    }

    // The visible notices of the window's status bar.
    std::string notices() const
    {
        std::string text;
        // Takes in each visible label under the window, one per line, so callers search the text
        // for a part instead of comparing all of it.
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible())
                text += label->text().toStdString() + "\n";
        }
        return text;
    }
};

TEST_F(FileFaults, LogFolderRefusesWritesWhileDrivesUpgrade)
{
    open_window();
    check_files();
    const auto upgrades = upgrade_panels();
    std::map<std::string, std::vector<std::string>> written_before;
    // `log_lines` throws when a log cannot be opened, so this also requires that "Check Files" has
    // left a log for each drive.
    for (const BayDrive& drive : drives)
        written_before[drive.serial] = log_lines(upgrade_log_file_name(drive.serial));
    install_write_fault([](const std::filesystem::path& path) { return in_log_folder(path) ? EACCES : 0; });

    upgrade_all();
    // Makes the main log attempt a write while the fault is active; the same line must turn up in
    // the file later.
    window->create_log(QStringLiteral("Upgrades ended"));
    EXPECT_NE(notices().find("The main log cannot be written: cannot write"), std::string::npos) << notices();
    for (const BayDrive& drive : drives) {
        const Upgrade& panel = *upgrades.at(drive.serial);
        EXPECT_EQ(final_message(panel), "INFO\nUpgrade Success!") << drive.serial;
        EXPECT_EQ(truth_of(drive).product_version, drive.new_product_version) << drive.serial;
        // The newlines on both sides make this match a whole line of the panel's own text, which
        // has to be complete although the file is not.
        EXPECT_TRUE(panel.log().contains(QStringLiteral("\nUpgrade success\n"))) << drive.serial;
        EXPECT_EQ(log_lines(upgrade_log_file_name(drive.serial)), written_before.at(drive.serial))
            << drive.serial << ": a refused write leaves the file as it was";
    }

    // The folder takes writes again: the next line writes the whole text, the refused lines too.
    install_write_fault({});
    window->create_log(QStringLiteral("Log folder writable again"));
    const auto main_lines = log_lines(main_log_file_name);
    EXPECT_TRUE(has_line(main_lines, "Upgrades ended"));
    EXPECT_TRUE(has_line(main_lines, "Log folder writable again"));
    EXPECT_EQ(notices().find("The main log cannot be written"), std::string::npos) << notices();
    // A drive's log is a separate file from the main log, so it gets a new line of its own here.
    Upgrade& panel = *upgrades.at(drives.front().serial);
    panel.create_log(QStringLiteral("Log folder writable again"));
    const auto panel_lines = log_lines(upgrade_log_file_name(drives.front().serial));
    EXPECT_TRUE(has_line(panel_lines, "Upgrade success"));
    EXPECT_TRUE(has_line(panel_lines, "Log folder writable again"));
}

TEST_F(FileFaults, DiskFullWhileAnArchiveIsWritten)
{
    const BayDrive& full = drive_of("K8C23080001063");
    open_window();
    analyze_all();
    const auto first = analysis_panels();
    // Taken before the second run, after which this panel's `archive_file()` is expected to be
    // empty.
    const std::filesystem::path archive = first.at(full.serial)->archive_file();
    ASSERT_FALSE(archive.empty());
    const Bytes earlier = read_whole_file(root / archive);

    // The disk is full when this drive's archive is written; the other drives' writes went through.
    install_write_fault([&](const std::filesystem::path& path) {
        // `rfind` at position 0 is a prefix test: `K8C23080001063.vda.tmp` with any ending gets
        // ENOSPC, while the finished `K8C23080001063.vda` and other serial numbers get 0.
        return path.filename().string().rfind(full.serial + ".vda.tmp", 0) == 0 ? ENOSPC : 0;
    });
    // The Analysis tab is already shown, so the button is enough; `click` returns only after the
    // jobs have settled.
    click("pushButtonAnalysisAll");
    EXPECT_EQ(window->job_state().state(), JobState::IDLE);
    for (const auto& [serial, panel] : analysis_panels()) {
        auto* error = panel->findChild<QLineEdit*>(QStringLiteral("lineEditError"));
        if (serial != full.serial) {
            EXPECT_FALSE(error->isVisible()) << serial;
            EXPECT_FALSE(panel->archive_file().empty()) << serial;
            continue;
        }
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text().toStdString().rfind("Save analyze data failed: cannot write ", 0), 0U)
            << error->text().toStdString();
        EXPECT_NE(error->text().indexOf(QStringLiteral("No space left on device")), -1) << error->text().toStdString();
        EXPECT_TRUE(panel->archive_file().empty()) << "no archive is shown when none was written";
        EXPECT_TRUE(panel->action_button()->isEnabled());
        EXPECT_TRUE(has_line_starting(log_lines(analyze_log_file_name(serial)), "ERROR:Save analyze data failed: "));
    }
    EXPECT_EQ(read_whole_file(root / archive), earlier) << "the earlier archive is kept whole";
    const auto folder = root / archive.parent_path();
    // A leftover `K8C23080001063.vda.tmp` would have the extension `.tmp` and fail here.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".vda") << entry.path() << " is left behind";
    }
}
