/*
 * Switches on Qt's high-DPI attributes and loads images through QIcon, which picks the file that
 * suits the screen.
 */
#include "app/high_dpi.h"

#include <QApplication>
#include <QIcon>

namespace ondrel {

void enable_high_dpi()
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

QPixmap sharp_pixmap(const QString& resource, QSize size)
{
    return QIcon(resource).pixmap(size);
}

}  // namespace ondrel
