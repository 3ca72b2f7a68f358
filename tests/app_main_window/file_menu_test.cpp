// The gear button's menu shows the sealed logs and archives in the read-only viewer: today's
// main log, or a file the technician chooses, starting in the log folder.
#include "window_fixture.h"

#include "app/sealed_file_viewer.h"
#include "utils/log_files.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>

#include <chrono>

using namespace ondrel;

namespace {

class FileMenu : public WindowTest {
protected:
    QAction& action(const char* name) const { return *window->findChild<QAction*>(QString::fromLatin1(name)); }

    // The text of the one viewer the window shows, closed afterwards; empty when none opened it.
    std::string viewed() const
    {
        const auto viewers = window->findChildren<SealedFileViewer*>();
        EXPECT_EQ(viewers.size(), 1);
        const std::string text = viewers.isEmpty() || !viewers.front()->is_open() ? "" : viewers.front()->text();
        qDeleteAll(viewers);
        return text;
    }
};

TEST_F(FileMenu, ShowsTodaysMainLogAndAChosenFile)
{
    add_nvme_drive("H-1", "user");
    open_window();
    const auto* menu = widget<QToolButton>("actionGlobal_Options").menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 2);

    action("actionViewMainLog").trigger();
    const std::string main_log = viewed();
    EXPECT_NE(main_log.find("Scanning drive..."), std::string::npos) << main_log.substr(0, 300);

    action("actionViewFile").trigger();  // cancelled
    EXPECT_TRUE(window->findChildren<SealedFileViewer*>().isEmpty());
    ASSERT_EQ(sealed_file_starts.size(), 1u);
    EXPECT_EQ(sealed_file_starts.front(), std::filesystem::absolute("log")) << "the choice starts in the log folder";

    sealed_file_choice = log_folder({}, std::chrono::system_clock::now()) / main_log_file_name;
    action("actionViewFile").trigger();
    EXPECT_NE(viewed().find("Build device tree"), std::string::npos);
    EXPECT_EQ(action("actionViewFile").shortcut(), QKeySequence(QKeySequence::Open));
}

}  // namespace
