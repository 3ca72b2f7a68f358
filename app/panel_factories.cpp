/*
 * Fills the main window's factory table with the product's own functions: one finds the packages,
 * the other two build an Upgrade and an Analysis and return them as JobPanel.
 */
#include "app/panel_factories.h"

#include "app/analysis.h"
#include "app/upgrade_panel.h"

namespace ondrel {

PanelFactories default_panel_factories()
{
    PanelFactories panels;
    // Inside the lambda the name means the free function, not the member being set.
    panels.discover_packages = [](const LogLine& log) { return discover_packages(log); };
    panels.make_upgrade_panel = [](std::shared_ptr<DiskWorker> worker, SharedPackages packages, const QString& log,
                                   QWidget* parent) -> std::unique_ptr<JobPanel> {
        return std::make_unique<Upgrade>(std::move(worker), std::move(packages), log, std::filesystem::path(), parent);
    };
    panels.make_analysis_panel = [](std::shared_ptr<DiskWorker> worker, const QString& log,
                                    QWidget* parent) -> std::unique_ptr<JobPanel> {
        return std::make_unique<Analysis>(std::move(worker), log, parent);
    };
    return panels;
}

}  // namespace ondrel
