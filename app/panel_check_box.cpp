#include "app/panel_check_box.h"

#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QString>

#include <memory>

namespace ondrel {

namespace {

// As the device tree draws its check boxes; the rest of the box's own style sheet stays. The
// marks are background images: a style sheet's "image" makes an icon, which reads its file anew
// for every panel, where a background image is read once for all of them.
const QString CHECK_BOX_RULES = QStringLiteral(
    "QGroupBox::indicator { width: 12px; height: 12px; }\n"
    "QGroupBox::indicator:checked { background-image: url(:/ui/images/v.png); }\n"
    "QGroupBox::indicator:unchecked { border: 1px solid rgb(150, 162, 172); border-radius: 2px;"
    " background: transparent; }\n"
    "QGroupBox::indicator:checked:disabled { background-image: url(:/ui/images/v_dis.png); }\n"
    "QGroupBox::indicator:unchecked:disabled { border-color: rgb(88, 98, 108); }\n");

// How much of a left-out panel shows through: its texts stay readable, but plainly set aside.
constexpr double EXCLUDED_OPACITY = 0.45;

// Drawn through an opacity effect, not a style rule: polishing the panel's widgets anew would
// drop the palettes they were given (the progress ring's).
void show_excluded(QGroupBox& box, bool excluded)
{
    if (!excluded) {
        box.setGraphicsEffect(nullptr);
        return;
    }
    auto effect = std::make_unique<QGraphicsOpacityEffect>();
    effect->setOpacity(EXCLUDED_OPACITY);
    box.setGraphicsEffect(effect.release());  // owned by the box
}

}  // namespace

void style_panel_check_box(QGroupBox& panel_box)
{
    panel_box.setStyleSheet(panel_box.styleSheet() + CHECK_BOX_RULES);
    show_excluded(panel_box, !panel_box.isChecked());
    QObject::connect(&panel_box, &QGroupBox::toggled, &panel_box,
                     [&panel_box](bool checked) { show_excluded(panel_box, !checked); });
}

}  // namespace ondrel
