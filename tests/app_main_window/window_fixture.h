#pragma once
// A main window on a fresh emulated bay, in a temporary working directory, with the demo keys.
// Drives are added before the window is opened; the window scans in its constructor.

#include "app/main_window.h"
#include "demo/demo_keys.h"
#include "stand_in_sessions.h"
#include "support/bay_fixture.h"
#include "utils/installed_keys.h"

#include <QAbstractButton>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A panel that only counts the clicks its button receives.
class DummyPanel : public ondrel::JobPanel {
public:
    explicit DummyPanel(std::shared_ptr<ondrel::DiskWorker> drive) : worker(std::move(drive)), button(this)
    {
        setWindowTitle(QString::fromStdString(worker->serial_number()));  // how a question names it
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    }
    QAbstractButton* action_button() override { return &button; }
    // Where its drive stands, as a real panel tells it during and after its job.
    void tell(const ondrel::DriveStatus& status) { report_status(status); }

    std::shared_ptr<ondrel::DiskWorker> worker;
    QPushButton button;
    int clicks = 0;
};

inline ondrel::PanelFactories dummy_panels()
{
    ondrel::PanelFactories panels;
    panels.make_upgrade_panel = [](std::shared_ptr<ondrel::DiskWorker> worker, ondrel::SharedPackages, const QString&,
                                   QWidget*) { return std::make_unique<DummyPanel>(std::move(worker)); };
    panels.make_analysis_panel = [](std::shared_ptr<ondrel::DiskWorker> worker, const QString&, QWidget*) {
        return std::make_unique<DummyPanel>(std::move(worker));
    };
    return panels;
}

class WindowTest : public BayTest {
protected:
    void SetUp() override
    {
        // The bay's virtual clock: sleeps return at once, time limits keep their whole length, so a
        // busy machine makes no drive's answer late.
        BayTest::SetUp();
        ondrel::install_keys(ondrel::emulator::demo_keys());
        ASSERT_TRUE(work_directory.isValid());
        original_directory = QDir::currentPath();
        QDir::setCurrent(work_directory.path());
    }

    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(original_directory);
        ondrel::install_keys(ondrel::Keys{});
        BayTest::TearDown();
    }

    // A drive for the stand-in sessions: "user", "loader" or anything else for a foreign drive.
    void add_nvme_drive(const std::string& serial, const std::string& mode)
    {
        const int slot = next_slot++;
        const std::string bridge = "0000:00:1c." + std::to_string(slot);
        const std::string address = "0000:" + two_digits(slot + 2) + ":00.0";
        bay->add_bridge(bridge);
        bay->add_nvme(std::make_shared<ondrel::emulator::VirtualNvmeDrive>(serial, "Maker " + mode, "1.0"), address,
                      bridge);
    }
    void add_sata_drive(const std::string& serial, const std::string& mode)
    {
        const std::string disk = std::string("sd") + next_disk++;
        bay->add_sata(std::make_shared<ondrel::emulator::VirtualSataDrive>(serial, "Maker " + mode, "1.0"), disk);
    }
    // The first NVMe drive added holds the root file system.
    void mount_root_on_first_nvme() { bay->add_mount("/dev/nvme0n1p2", "/"); }

    ondrel::MainWindow& open_window(ondrel::PanelFactories panels = dummy_panels())
    {
        ondrel::MainWindowSetup setup;
        setup.sessions = sessions;
        setup.panels = std::move(panels);
        setup.confirm = [this](QWidget&, const QString& question) {
            questions.push_back(question);
            return confirm_answer;
        };
        setup.choose_sealed_file = [this](QWidget&, const std::filesystem::path& start) {
            sealed_file_starts.push_back(start);
            return sealed_file_choice;
        };
        setup.confirm_upgrades = [this](QWidget&, const std::vector<ondrel::PanelOffer>& drives) {
            upgrade_questions.push_back(drives);
            return upgrade_answer;
        };
        window = std::make_unique<ondrel::MainWindow>(std::move(setup));
        wait_for_scan();
        return *window;
    }

    // Runs the event loop until the running scan has ended, its tree is built and the current
    // tab's panels are built.
    void wait_for_scan() const
    {
        if (window->scanning()) {
            QEventLoop loop;
            QObject::connect(window.get(), &ondrel::MainWindow::scan_finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(SCAN_TIME_LIMIT_MS, &loop, &QEventLoop::quit);
            loop.exec();
            if (window->scanning())
                throw std::runtime_error("the scan did not end in time");
        }
        wait_for_panels();
    }

    // Runs the event loop until the panels of an "all" button have all been clicked (one per turn).
    void wait_for_all_clicks() const
    {
        QElapsedTimer limit;
        limit.start();
        while (window->clicks_waiting() && limit.elapsed() < SCAN_TIME_LIMIT_MS)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (window->clicks_waiting())
            throw std::runtime_error("the panels were not all clicked in time");
    }
    // Runs the event loop until every panel asked for has been built (one per turn of the loop).
    void wait_for_panels() const
    {
        if (!window->building_panels())
            return;
        QEventLoop loop;
        QObject::connect(window.get(), &ondrel::MainWindow::panels_built, &loop, [this, &loop] {
            if (!window->building_panels())
                loop.quit();
        });
        QTimer::singleShot(SCAN_TIME_LIMIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
        if (window->building_panels())
            throw std::runtime_error("the panels were not built in time");
    }
    // The tabs' panels, once they are all built.
    const std::vector<ondrel::JobPanel*>& upgrade_panels() const
    {
        wait_for_panels();
        return window->upgrade_panels();
    }
    const std::vector<ondrel::JobPanel*>& analysis_panels() const
    {
        wait_for_panels();
        return window->analysis_panels();
    }

    template <typename Widget>
    Widget& widget(const char* name) const
    {
        auto* found = window->findChild<Widget*>(QString::fromLatin1(name));
        if (!found)
            throw std::logic_error(std::string("no widget ") + name);
        return *found;
    }
    QTreeWidget& tree() const { return widget<QTreeWidget>("treeDevices"); }
    QTabWidget& tabs() const { return widget<QTabWidget>("tabMain"); }
    QPushButton& button(const char* name) const { return widget<QPushButton>(name); }
    QString status() const { return widget<QStatusBar>("statusbar").currentMessage(); }

    // "Group: child child ..." per top-level item, in tree order.
    std::vector<std::string> tree_texts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < tree().topLevelItemCount(); ++i) {
            const QTreeWidgetItem* group = tree().topLevelItem(i);
            std::string line = group->text(0).toStdString() + ":";
            for (int j = 0; j < group->childCount(); ++j)
                line += " " + group->child(j)->text(0).toStdString();
            texts.push_back(line);
        }
        return texts;
    }
    QTreeWidgetItem& group_item(const QString& title) const
    {
        const auto found = tree().findItems(title, Qt::MatchExactly);
        if (found.size() != 1)
            throw std::logic_error("no group " + title.toStdString());
        return *found.front();
    }
    QTreeWidgetItem& drive_item(const QString& group, int row) const { return *group_item(group).child(row); }

    // Serial numbers of the panels of a tab, in the tab's order.
    static std::vector<std::string> serials_of(const std::vector<ondrel::JobPanel*>& panels)
    {
        std::vector<std::string> serials;
        for (ondrel::JobPanel* panel : panels)
            serials.push_back(dynamic_cast<DummyPanel&>(*panel).worker->serial_number());
        return serials;
    }

    bool log_has(const QString& line) const { return window->log().split(QLatin1Char('\n')).contains(line); }

    static constexpr int SCAN_TIME_LIMIT_MS = 30000;

    ondrel::SessionFactories sessions = stand_in_factories();
    std::vector<QString> questions;  // asked by the window, in order
    bool confirm_answer = false;
    // The drives each question before "Upgrade All" listed, and its answer.
    std::vector<std::vector<ondrel::PanelOffer>> upgrade_questions;
    bool upgrade_answer = true;
    // Where each choice of a sealed file to view started, and what it chooses (nothing: cancelled).
    std::vector<std::filesystem::path> sealed_file_starts;
    std::optional<std::filesystem::path> sealed_file_choice;
    std::unique_ptr<ondrel::MainWindow> window;
    QTemporaryDir work_directory;
    QString original_directory;

private:
    static std::string two_digits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

    int next_slot = 0;
    char next_disk = 'a';
};
