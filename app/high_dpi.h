#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace ondrel {

// Qt's scaling for screens with more than one device pixel per logical pixel, and the @2x
// images of the bundle on them. Call before the application object is created.
void enable_high_dpi();

// An image of the bundle at a logical size, from its @2x file where the screen needs it.
QPixmap sharp_pixmap(const QString& resource, QSize size);

}  // namespace ondrel
