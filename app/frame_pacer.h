#pragma once
// Paints a window at most once a frame. A widget's update() asks its window for a repaint at the
// next turn of the event loop; while eight drives report their progress, those turns come every
// millisecond or two and each repaint lays out and paints the changed panels again, so the window
// spends its time painting what nobody can see. The pacer lets a window's repaint through when a
// frame has passed since the previous one, and otherwise holds it until the frame is over: every
// change is still painted, within one frame of being made.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QEvent;
class QWidget;

namespace ondrel {

class FramePacer : public QObject {
    Q_OBJECT

public:
    static constexpr int FRAME_MS = 16;  // one frame at 60 Hz

    // Paces the repaints of `window` (a top-level widget), of which it becomes a child.
    explicit FramePacer(QWidget& window, int frame_ms = FRAME_MS);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Repaints the window now: the repaint held back for the frame's end.
    void repaint_held();

    QWidget& window_;
    const int frame_ms_;
    QElapsedTimer since_repaint_;  // invalid until the first repaint
    QTimer frame_end_;
    bool releasing_ = false;  // the repaint being sent is the held one
};

}  // namespace ondrel
