#include "app/panel_check_box.h"

#include <QGroupBox>
#include <QString>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace ondrel {

namespace {

// As the device tree draws its check boxes; the rest of the box's own style sheet stays.
const QString CHECK_BOX_RULES = QStringLiteral(
    "QGroupBox::indicator { width: 12px; height: 12px; }\n"
    "QGroupBox::indicator:checked { image: url(:/ui/images/v.png); }\n"
    "QGroupBox::indicator:unchecked { border: 1px solid rgb(150, 162, 172); border-radius: 2px;"
    " background: transparent; }\n"
    "QGroupBox::indicator:checked:disabled { image: url(:/ui/images/v_dis.png); }\n"
    "QGroupBox::indicator:unchecked:disabled { border-color: rgb(88, 98, 108); }\n"
    "QGroupBox[excluded=\"true\"], QGroupBox[excluded=\"true\"] QWidget { color: rgb(120, 132, 142); }\n");

void show_excluded(QGroupBox& box, bool excluded)
{
    box.setProperty("excluded", excluded);
    // A property selector is matched when a widget is polished: polish the box and its contents.
    for (QWidget* widget : box.findChildren<QWidget*>()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    box.style()->unpolish(&box);
    box.style()->polish(&box);
    box.update();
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
