#pragma once

#include "app/job_panel.h"
#include "disk/jobs/disk_worker.h"
#include "upgrade/package_map.h"
#include "workflow/log_line.h"

#include <QString>

#include <functional>
#include <memory>

namespace ondrel {

// Where the main window gets the pieces of its two tabs. A panel holds a share of its drive's
// worker, so a panel that outlives a scan never talks to a worker that is gone. `log` is the
// main log's text at the moment the panel is made (the panel keeps its own copy). `parent` is the
// tab's content, where the panel goes: a panel built in its place takes the window's style once,
// as it is built, rather than again for each of its widgets when it moves there.
struct PanelFactories {
    // Finds and opens the packages below "fwb", logging each step. The map is shared by the panels
    // of one rebuild of the tab.
    std::function<SharedPackages(const LogLine& log)> discover_packages;
    std::function<std::unique_ptr<JobPanel>(std::shared_ptr<DiskWorker> worker, SharedPackages packages,
                                            const QString& log, QWidget* parent)>
        make_upgrade_panel;
    std::function<std::unique_ptr<JobPanel>(std::shared_ptr<DiskWorker> worker, const QString& log, QWidget* parent)>
        make_analysis_panel;
};

// The product's panels. A factory left empty leaves its tab empty (and, for the packages, an
// empty package map).
PanelFactories default_panel_factories();

}  // namespace ondrel
