#pragma once

class QWidget;

namespace ondrel {

// The colours of the dark theme for what the style sheets do not draw themselves (tree branch
// arrows, focus frames, menus): light text on the window's dark blue-grey.
void apply_dark_palette(QWidget& window);

}  // namespace ondrel
