// ondrel-tool: the service tool on the machine's real drives. It works in its current working
// directory and reads its configuration from "config/" there.
#include "app/high_dpi.h"
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "app/work_folder_lock.h"
#include "workflow/maker_identity.h"
#include "workflow/software_info.h"
#include "app/ui/image_resources.h"
#include "helper/client/machine_seams.h"
#include "utils/installed_keys.h"
#include "utils/keys.h"

#include <QApplication>
#include <QStringList>

#include <memory>
#include <optional>

namespace {

// Loads and installs the keys; what went wrong, for the main log (never a key value).
QStringList install_configured_keys()
{
    const ondrel::KeysConfig config = ondrel::load_keys();
    ondrel::install_keys(config.keys);
    QStringList notes;
    for (const std::string& error : config.errors)
        notes << QStringLiteral("ERROR: %1").arg(QString::fromStdString(error));
    for (const std::string& warning : config.warnings) {
        notes << QStringLiteral("WARNING: %1").arg(QString::fromStdString(warning));
    }
    return notes;
}

// Loads the maker's identity into SOFTWARE_INFO; what went wrong, for the main log.
QStringList load_maker()
{
    const ondrel::LoadedMakerIdentity maker = ondrel::load_maker_identity(ondrel::MAKER_IDENTITY_FILE);
    ondrel::init_software_info(maker.identity);
    if (maker.problem.isEmpty())
        return {};
    return {QStringLiteral("WARNING: maker identity not loaded: %1").arg(maker.problem)};
}

}  // namespace

int main(int argc, char** argv)
{
    ondrel::enable_high_dpi();
    QApplication application(argc, argv);
    std::optional<ondrel::FolderLock> folder_lock;
    if (!ondrel::lock_work_folder(folder_lock, true))
        return 1;
    const QString seams = QString::fromStdString(ondrel::helper::install_machine_seams());
    ondrel::register_ui_resources();

    ondrel::MainWindowSetup setup;
    setup.start_notes = QStringList{seams} + install_configured_keys() + load_maker();
    ondrel::MainWindow window(std::move(setup));
    ondrel::TerminationSignals termination_signals;
    QObject::connect(&termination_signals, &ondrel::TerminationSignals::received, &window,
                     &ondrel::MainWindow::close_on_signal);
    window.show();
    return application.exec();
}
