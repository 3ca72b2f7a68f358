/*
 * Recolours a window by editing a copy of its present palette and setting it back, so roles not
 * named here keep their colours.
 */
#include "app/window_palette.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace ondrel {

void apply_dark_palette(QWidget& window)
{
    const QColor text(DARK_TEXT);
    const QColor dim_text(DARK_DIM_TEXT);
    const QColor background(DARK_BACKGROUND);
    const QColor base(DARK_BASE);
    const QColor accent(DARK_ACCENT);

    QPalette palette = window.palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                            QPalette::HighlightedText, QPalette::ToolTipText}) {
        // The order matters: All includes the Disabled group, so the dim colour must come second
        // or it would be overwritten with the normal text colour.
        palette.setColor(QPalette::All, role, text);
        palette.setColor(QPalette::Disabled, role, dim_text);
    }
    palette.setColor(QPalette::All, QPalette::Window, background);
    palette.setColor(QPalette::All, QPalette::Button, background);
    palette.setColor(QPalette::All, QPalette::ToolTipBase, background);
    palette.setColor(QPalette::All, QPalette::Base, base);
    // Alternate rows take the window's background, slightly lighter than the base of the other
    // rows.
    palette.setColor(QPalette::All, QPalette::AlternateBase, background);
    palette.setColor(QPalette::All, QPalette::Highlight, accent);
    palette.setColor(QPalette::All, QPalette::Link, accent);
    window.setPalette(palette);
}

}  // namespace ondrel
