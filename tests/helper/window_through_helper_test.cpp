// The main window of a user who is not root: its scan and its panels' first jobs reach the demo
// bench bay through the helper and file the drives as a window on the bay itself does.
#include "private_bus.h"

#include "app/main_window.h"
#include "demo/demo_environment.h"
#include "emulator/virtual_clock.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <stdexcept>
#include <string>
#include <vector>

using namespace ondrel;

class WindowThroughHelper : public PrivateHelperBus {
protected:
    void SetUp() override
    {
        PrivateHelperBus::SetUp();
        original_folder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work_folder.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(original_folder);
        install_clock(std::make_shared<RealClock>());
        PrivateHelperBus::TearDown();
    }

    // "Group: serial serial ..." per group of the tree, once the window's scan and panels are done.
    static std::vector<std::string> scanned_tree()
    {
        MainWindow window;
        QEventLoop loop;
        QObject::connect(&window, &MainWindow::panels_built, &loop, [&] {
            if (!window.scanning() && !window.building_panels()) {
                loop.quit();
            }
        });
        if (window.scanning() || window.building_panels()) {
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // a hang fails instead of waiting for ever
            loop.exec();
        }
        if (window.scanning() || window.building_panels()) {
            throw std::runtime_error("the window's scan did not end");
        }
        const auto* tree = window.findChild<QTreeWidget*>("treeDevices");
        std::vector<std::string> texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            std::string line = tree->topLevelItem(i)->text(0).toStdString() + ":";
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
                line += " " + tree->topLevelItem(i)->child(j)->text(0).toStdString();
            }
            texts.push_back(line);
        }
        return texts;
    }

    QTemporaryDir work_folder;
    QString original_folder;
};

TEST_F(WindowThroughHelper, TheScanFilesTheDrivesAsOnTheBayItself)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    // Sleeps return at once; time limits keep their whole length.
    emulator::DemoEnvironment demo(std::make_shared<emulator::VirtualClock>());
    const std::vector<std::string> on_the_bay = scanned_tree();
    ASSERT_GE(on_the_bay.size(), 2u) << "the demo bench has system, hard and boot disks";

    install_client();
    EXPECT_EQ(scanned_tree(), on_the_bay);
}
