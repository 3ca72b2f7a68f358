// A signal that asks the program to end (SIGTERM here; each of them reaches the window alike)
// arrives while "Upgrade All" downloads firmware to every
// drive: every download finishes, the drives run what they received, and only then does the
// window close.
#include "technician_bay.h"

#include "app/termination_signals.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace ondrel;
using namespace ondrel::emulator;

// How long the drive that saw the signals go out waits for the window to take them: a bound, not
// an expected duration.
constexpr int SIGNAL_WAIT_LIMIT_MS = 60000;

class SignalledBay : public TechnicianBay {};

TEST_F(SignalledBay, ASignalDuringUpgradeAllLetsEachDownloadFinishThenTheWindowCloses)
{
    {
        const int signal_number = SIGTERM;
        open_window();
        check_files();
        TerminationSignals termination_signals;
        QObject::connect(&termination_signals, &TerminationSignals::received, window.get(),
                         &MainWindow::close_on_signal);
        auto handled = std::make_shared<std::atomic<bool>>(false);
        QObject::connect(&termination_signals, &TerminationSignals::received, window.get(),
                         [handled] { handled->store(true); });
        // Two signals when the first piece of firmware reaches the P3 drive: the others are mid-way
        // too. The P3 drive answers once the window has taken them, so its download is still
        // running then, however busy the machine is.
        auto sent = std::make_shared<std::atomic<bool>>(false);
        drive_of("P3B21450002281")
            .drive()
            .faults()
            .add(Fault(FaultKind::nvme_status, 0, [=](const CommandView& command) {
                if (command.nvme && command.opcode == 0x11 && !sent->exchange(true)) {
                    std::raise(signal_number);
                    std::raise(signal_number);
                    for (int waited_ms = 0; !handled->load() && waited_ms < SIGNAL_WAIT_LIMIT_MS; ++waited_ms)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return false;
            }));

        upgrade_all();
        wait_until([this] { return !window->isVisible(); }, "the window's close");
        EXPECT_TRUE(sent->load()) << signal_number;
        EXPECT_TRUE(window->log().contains(QStringLiteral("received while work runs"))) << signal_number;
        for (const BayDrive& drive : drives) {
            EXPECT_EQ(final_message(*upgrade_panels().at(drive.serial)), "INFO\nUpgrade Success!")
                << signal_number << " " << drive.serial;
            EXPECT_EQ(truth_of(drive).product_version, drive.new_product_version)
                << signal_number << " " << drive.serial;
        }
    }
}
