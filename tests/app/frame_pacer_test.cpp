#include "app/frame_pacer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ondrel {
namespace {

constexpr int LONG_FRAME_MS = 400;  // far longer than the changes below take on any machine
constexpr int WAIT_LIMIT_MS = 30000;

// A widget that records the value each of its paints showed.
class PaintedValue : public QWidget {
public:
    void set(int value)
    {
        value_ = value;
        update();
    }
    const std::vector<int>& painted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent*) override { painted_.push_back(value_); }

private:
    int value_ = 0;
    std::vector<int> painted_;
};

bool run_until(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

TEST(FramePacer, ManyChangesWithinAFrameArePaintedOnceTheFrameEndsAndTheLastChangeIsAlwaysPainted)
{
    QWidget window;
    auto* value = new PaintedValue;
    (new QVBoxLayout(&window))->addWidget(value);  // the window owns both
    window.resize(200, 100);
    new FramePacer(window, LONG_FRAME_MS);  // a child of the window
    window.show();
    ASSERT_TRUE(run_until([&] { return !value->painted().empty(); })) << "the window was never painted";

    const std::size_t before = value->painted().size();
    constexpr int CHANGES = 50;
    for (int change = 1; change <= CHANGES; ++change) {
        value->set(change);
        QCoreApplication::sendPostedEvents();  // each change's repaint request is handed over
    }
    ASSERT_TRUE(run_until([&] { return value->painted().back() == CHANGES; })) << "the last change was never painted";
    const std::vector<int> during(value->painted().begin() + static_cast<std::ptrdiff_t>(before),
                                  value->painted().end());
    // The first request paints at once (no frame had begun); the rest wait for the frame's end.
    EXPECT_LE(during.size(), 3U) << "a paint for every change";
}

TEST(FramePacer, OtherWidgetsAndEventsOfTheWindowPassUntouched)
{
    QWidget window;
    new FramePacer(window, LONG_FRAME_MS);
    QWidget other;  // a window of its own, not paced
    auto* value = new PaintedValue;
    (new QVBoxLayout(&other))->addWidget(value);
    other.resize(200, 100);
    other.show();
    window.show();
    ASSERT_TRUE(run_until([&] { return !value->painted().empty(); }));
    for (int change = 1; change <= 3; ++change) {
        value->set(change);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(value->painted().back(), change) << "a window without a pacer was held back";
    }
}

}  // namespace
}  // namespace ondrel
