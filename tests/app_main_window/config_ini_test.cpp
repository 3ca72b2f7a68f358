// "config/config.ini" decides whether the system disk is offered for upgrade.
#include "window_fixture.h"

#include "workflow/config_ini.h"

#include <QFile>

#include <functional>
#include <sys/stat.h>

using namespace ondrel;
using Texts = std::vector<std::string>;

namespace {

// Checks how the content of config/config.ini decides whether the upgrade tab lists the system
// disk. Each test starts with SYS-7 holding the root and H-1 as a plain hard disk, so the list of
// panels shows directly whether SYS-7 was let in. The table tests open one window and, for each
// row, replace the file, click the check button and compare the new panels and the newly added log
// text. The path is relative, so the file lives under the working directory.
class ConfigIniTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        add_nvme_drive("SYS-7", "user");
        mount_root_on_first_nvme();
        add_sata_drive("H-1", "user");
    }
    static void write_config(const QByteArray& content)
    {
        // Opening a file for writing does not create its folder; mkpath also succeeds when the
        // folder is already there.
        QDir().mkpath("config");
        QFile file(CONFIG_INI_PATH);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

struct ConfigCase {
    const char* name;
    std::optional<QByteArray> content;  // none: no file
    QString log_line;
    Texts upgrade_panels;
};

// White space around the content is dropped but not inside it: " \t1\r\n\n" counts as "1", while
// "1\n1" stays as it is and does not equal "1".
TEST_F(ConfigIniTest, SystemDiskIsOfferedForUpgradeOnlyByAOne)
{
    const std::vector<ConfigCase> cases = {
        {"no file", std::nullopt, "get config.ini content failed: No such file or directory", {"H-1"}},
        {"one", "1", "config.ini content is: 1", {"SYS-7", "H-1"}},
        {"one in white space", " \t1\r\n\n", "config.ini content is: 1", {"SYS-7", "H-1"}},
        {"zero", "0", "config.ini content is: 0", {"H-1"}},
        {"empty", "", "config.ini content is: ", {"H-1"}},
        {"two ones", "1\n1", "config.ini content is: 1\n1", {"H-1"}},
    };
    open_window();
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(CONFIG_INI_PATH);
        // An empty QByteArray still writes a file of no bytes, which is a different case from no
        // file.
        if (c.content)
            write_config(*c.content);
        // The log grows over all rows, so only the text after this point may prove the current
        // row.
        const int log_length = window->log().size();

        button("pushButtonCheckFiles").click();

        EXPECT_EQ(serials_of(upgrade_panels()), c.upgrade_panels);
        EXPECT_TRUE(window->log().mid(log_length).contains(c.log_line + "\n"))
            << window->log().mid(log_length).toStdString();
    }
}

TEST_F(ConfigIniTest, AbsentFileIsNotCreated)
{
    open_window();
    EXPECT_FALSE(QFile::exists(CONFIG_INI_PATH));
}

// Whatever is in the file's place but a small regular file is a failure the log names, and
// nothing waits for it: a FIFO would hang a plain open or read for good, /dev/zero never ends.
TEST_F(ConfigIniTest, AnythingButASmallRegularFileInItsPlaceIsAFailure)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"a folder", [] { QDir().mkpath(CONFIG_INI_PATH); }, "not a regular file"},
        {"a FIFO", [] { ::mkfifo(qPrintable(CONFIG_INI_PATH), 0600); }, "not a regular file"},
        {"a link to /dev/zero", [] { QFile::link("/dev/zero", CONFIG_INI_PATH); }, "not a regular file"},
        {"a file of 5000 ones", [] { write_config(QByteArray(5000, '1')); }, "larger than the 4096 bytes it may have"},
    };
    open_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QFile::remove does not delete a folder and removeRecursively does not delete a FIFO or a
        // link, so both are needed to clear any row's leftover.
        QDir(CONFIG_INI_PATH).removeRecursively();
        QFile::remove(CONFIG_INI_PATH);
        QDir().mkpath("config");
        c.make();
        const int log_length = window->log().size();

        button("pushButtonCheckFiles").click();

        EXPECT_EQ(serials_of(upgrade_panels()), Texts{"H-1"});
        EXPECT_TRUE(window->log().mid(log_length).contains("get config.ini content failed: " + c.failure + "\n"))
            << window->log().mid(log_length).toStdString();
    }
}

// The "0" that keeps SYS-7 off the upgrade tab has no effect on the analysis tab.
TEST_F(ConfigIniTest, AnalysisAlwaysOffersTheSystemDisk)
{
    write_config("0");
    open_window();
    tabs().setCurrentIndex(window->analysis_tab_index());
    EXPECT_EQ(serials_of(analysis_panels()), (Texts{"SYS-7", "H-1"}));
}

}  // namespace
