#pragma once
// The check box in a panel's title: the device tree's check box images, and a panel left out
// (unchecked) is shown dimmed, so that it looks excluded.

class QGroupBox;

namespace ondrel {

void style_panel_check_box(QGroupBox& panel_box);

}  // namespace ondrel
