// The main log, the folders the window makes, and the window without its log key.
#include "window_fixture.h"

#include "utils/disk_cipher.h"
#include "utils/local_date.h"

#include <QLabel>

#include <filesystem>
#include <fstream>

using namespace ondrel;
namespace fs = std::filesystem;

namespace {

class MainLogTest : public WindowTest {
protected:
    // Composes the path from the test's own work directory and the current day, so the day's
    // folder name is worked out anew at each call.
    fs::path main_log_file() const
    {
        return fs::path(work_directory.path().toStdString()) / "log" / ("LOG-" + today_text()) / "MAIN.DEBUG";
    }
    QString notice() const { return widget<QLabel>("labelNotice").text(); }
};

TEST_F(MainLogTest, SealedFileHoldsTheWholeLog)
{
    add_sata_drive("H-1", "user");
    open_window();

    // The text ends with a newline, so the split leaves an empty last element.
    const QStringList lines = window->log().split('\n');
    EXPECT_TRUE(lines.at(0).startsWith("OS Name & Version    : ")) << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), "Tool Name & Version  : Ondrel Tool 1.4.0.0(UI)");
    EXPECT_EQ(lines.at(2), "Scanning drive...");
    EXPECT_TRUE(window->log().endsWith('\n'));

    // The key is optional, and reading it here needs an installed one.
    // WithoutTheLogKeyTheWindowWorksAndSaysSo covers the other case.
    const auto key = *installed_keys().vda_key;
    EXPECT_EQ(QString::fromStdString(open_sealed_file(main_log_file(), key).get<std::string>()), window->log());
    window->create_log("one more line");
    // Nothing is waited for after create_log: the file must already hold the new line when the
    // call returns.
    EXPECT_EQ(QString::fromStdString(open_sealed_file(main_log_file(), key).get<std::string>()), window->log());
    EXPECT_TRUE(notice().isEmpty());
}

TEST_F(MainLogTest, ScanAndTreeLines)
{
    open_window();
    // The closing empty string stands for the newline after the last line. Without it the
    // comparison would fail.
    const QStringList expected = {"Scanning drive...",
                                  "List disks: []",
                                  "Clearing device tree...",
                                  "Build device tree",
                                  "Init tabMain...",
                                  "get config.ini content failed: No such file or directory",
                                  ""};
    const QStringList lines = window->log().split('\n');
    EXPECT_EQ(lines.mid(2), expected);
}

TEST_F(MainLogTest, StartNotesFollowTheToolLines)
{
    // Filled by hand because the notes have to be in the setup before the window is constructed.
    MainWindowSetup setup;
    setup.sessions = sessions;
    setup.start_notes = QStringList{"ERROR: first note", "WARNING: second note"};
    window = std::make_unique<MainWindow>(std::move(setup));
    // Skips the two lines on system and tool, then takes three. No wait comes first, so the scan's
    // opening line must be logged by the constructor.
    EXPECT_EQ(window->log().split('\n').mid(2, 3),
              (QStringList{"ERROR: first note", "WARNING: second note", "Scanning drive..."}));
}

TEST_F(MainLogTest, PackageFolderIsCreated)
{
    open_window();
    EXPECT_TRUE(fs::is_directory(fs::path(work_directory.path().toStdString()) / "fwb"));
}

TEST_F(MainLogTest, WithoutTheLogKeyTheWindowWorksAndSaysSo)
{
    // Works on a copy of the demo keys and drops one, so the drives still find the others. It is
    // installed before the window opens.
    Keys keys = emulator::demo_keys();
    keys.vda_key.reset();
    install_keys(keys);
    add_sata_drive("H-1", "user");
    add_sata_drive("H-2", "user");
    bay->add_mount("/dev/sda2", "/");
    open_window();

    EXPECT_EQ(tree_texts(), (std::vector<std::string>{"System Disks: H-1", "Hard Disks: H-2"}));
    EXPECT_FALSE(fs::exists(fs::path(work_directory.path().toStdString()) / "log"));
    EXPECT_TRUE(window->log().contains("Build device tree")) << "the text is still kept";
    EXPECT_TRUE(notice().contains("vda_key")) << notice().toStdString();
    EXPECT_TRUE(notice().contains("not saved")) << notice().toStdString();
    // isVisibleTo tells whether the label would show along with its window, so the test need not
    // show the window.
    EXPECT_TRUE(widget<QLabel>("labelNotice").isVisibleTo(window.get()));
}

TEST_F(MainLogTest, AFailingLogWriteIsShownAndTheWindowGoesOn)
{
    // A file where the log folder must go.
    {
        // The stream is a temporary that closes at the end of the statement, so the file exists
        // before the window tries to make a folder of that name.
        std::ofstream(fs::path(work_directory.path().toStdString()) / "log") << "not a folder";
    }
    add_sata_drive("H-1", "user");
    open_window();

    EXPECT_TRUE(window->log().contains("Build device tree"));
    EXPECT_TRUE(notice().startsWith("The main log cannot be written: ")) << notice().toStdString();
}

TEST_F(MainLogTest, AnAddedNoticeStaysInTheStatusBarBesideTheOthers)
{
    add_sata_drive("H-1", "user");
    open_window();
    window->add_notice("the drive states in demo-drives.json cannot be read");
    window->scan_drive();  // the scan's own status messages do not hide it
    // The scan goes on after scan_drive returns. The label is checked once it has ended, when its
    // status messages have had their chance to cover the notice.
    wait_for_scan();
    EXPECT_TRUE(widget<QLabel>("labelNotice").isVisibleTo(window.get()));
    EXPECT_EQ(notice(), "the drive states in demo-drives.json cannot be read");
}

}  // namespace
