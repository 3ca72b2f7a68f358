#include "app/panel_factories.h"

namespace ondrel {

PanelFactories default_panel_factories() {
  // The upgrade panel with its package discovery and the analysis panel plug in here.
  return {};
}

}  // namespace ondrel
