#include "app/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace ondrel {

FramePacer::FramePacer(QWidget& window, int frame_ms) : QObject(&window), window_(window), frame_ms_(frame_ms)
{
    frame_end_.setSingleShot(true);
    frame_end_.setTimerType(Qt::PreciseTimer);
    connect(&frame_end_, &QTimer::timeout, this, &FramePacer::repaint_held);
    window.installEventFilter(this);
}

// The window's repaint request repaints every widget of it that changed since the previous one;
// one held back leaves those changes marked, and the repaint at the frame's end paints them all.
bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_ || event->type() != QEvent::UpdateRequest || releasing_)
        return false;
    if (frame_end_.isActive())
        return true;  // the frame's repaint is already due
    const qint64 elapsed = since_repaint_.isValid() ? since_repaint_.elapsed() : frame_ms_;
    if (elapsed >= frame_ms_) {
        since_repaint_.start();
        return false;
    }
    frame_end_.start(static_cast<int>(frame_ms_ - elapsed));
    return true;
}

void FramePacer::repaint_held()
{
    since_repaint_.start();
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window_, &request);
    releasing_ = false;
}

}  // namespace ondrel
