// Signals that ask the program to end reach the window as a confirmed close: running work (a
// firmware download above all) ends first, nothing is asked, and the window closes after it.
#include "window_fixture.h"

#include "app/termination_signals.h"

#include <QApplication>
#include <QEventLoop>

#include <csignal>
#include <utility>
#include <vector>

using namespace ondrel;

namespace {

class SignalledWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QObject::connect(&signals_, &TerminationSignals::received,
                         [this](int signal_number, int count) { received.emplace_back(signal_number, count); });
    }

    void open_with_two_drives()
    {
        add_nvme_drive("SYS-7", "user");
        mount_root_on_first_nvme();
        add_sata_drive("H-1", "user");
        add_sata_drive("H-2", "user");
        open_window();
        window->show();
        QObject::connect(&signals_, &TerminationSignals::received, window.get(), &MainWindow::close_on_signal);
    }

    // Delivers `signal_number` to the process and lets the event loop take it in.
    void deliver(int signal_number)
    {
        const std::size_t before = received.size();
        std::raise(signal_number);
        // The event loop waits for the socket; the round limit only keeps a broken handler from hanging the test.
        for (int round = 0; round < 1000 && received.size() == before; ++round) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_GT(received.size(), before) << "the signal never reached the event loop";
    }

    TerminationSignals signals_;
    std::vector<std::pair<int, int>> received;  // signal number and count, in order
};

TEST_F(SignalledWindow, EachSignalReachesTheEventLoopWithItsNumberAndCount)
{
    std::vector<std::pair<int, int>> expected;
    for (int signal_number : TerminationSignals::HANDLED) {
        deliver(signal_number);
        expected.emplace_back(signal_number, static_cast<int>(expected.size()) + 1);
    }
    EXPECT_EQ(received, expected);
}

TEST_F(SignalledWindow, ASignalDuringDownloadsClosesWithoutAskingOnceTheyHaveEnded)
{
    open_with_two_drives();
    emit upgrade_panels().at(0)->work();
    emit upgrade_panels().at(1)->work();

    deliver(SIGTERM);
    EXPECT_TRUE(window->closing_when_done());
    EXPECT_TRUE(window->isVisible()) << "the downloads run on";
    deliver(SIGHUP);  // a second signal does not end the work either
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(questions.empty()) << "nobody is asked";
    EXPECT_TRUE(window->log().contains("SIGTERM received while work runs; nothing new starts"))
        << window->log().toStdString();

    emit upgrade_panels().at(0)->done();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "one download still runs";
    emit upgrade_panels().at(1)->done();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "closed once the last download ended";
}

TEST_F(SignalledWindow, ASignalToAnIdleWindowClosesItAtOnce)
{
    open_with_two_drives();
    deliver(SIGINT);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(questions.empty());
}

}  // namespace
