#pragma once

#include <QRgb>

class QWidget;

namespace ondrel {

// The dark theme's colours.
inline constexpr QRgb DARK_TEXT = qRgb(255, 255, 255);
inline constexpr QRgb DARK_DIM_TEXT = qRgb(120, 130, 140);
inline constexpr QRgb DARK_BACKGROUND = qRgb(36, 36, 36);
inline constexpr QRgb DARK_BASE = qRgb(28, 34, 40);
inline constexpr QRgb DARK_ACCENT = qRgb(11, 178, 255);

// The colours of the dark theme for what the style sheets do not draw themselves (tree branch
// arrows, focus frames, menus): light text on the window's dark blue-grey.
void apply_dark_palette(QWidget& window);

}  // namespace ondrel
