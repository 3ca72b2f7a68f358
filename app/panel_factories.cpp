#include "app/panel_factories.h"

#include "app/analysis.h"

namespace ondrel {

PanelFactories default_panel_factories() {
  // The upgrade panel with its package discovery and the analysis panel plug in here.
  PanelFactories panels;
  panels.make_analysis_panel = [](std::shared_ptr<DiskWorker> worker, const QString& log) -> std::unique_ptr<JobPanel> {
    return std::make_unique<Analysis>(std::move(worker), log);
  };
  return panels;
}

}  // namespace ondrel
