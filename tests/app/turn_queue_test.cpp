#include "app/turn_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

constexpr int WAIT_LIMIT_MS = 30000;

TEST(TurnQueue, RunsTheFirstActionAtOnceAndEachNextOneOnATurnOfItsOwnInOrder)
{
    TurnQueue queue;
    std::vector<std::string> ran;
    // A timer that falls due at every turn of the loop, as the window's paint may: it gets in
    // between two actions.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ran.empty() || ran.back() != "tick")
            ran.push_back("tick");
    });
    tick.start(0);
    for (const char* action : {"first", "second", "third"})
        queue.run([&ran, action] { ran.push_back(action); });
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_TRUE(queue.waiting());

    QElapsedTimer limit;
    limit.start();
    while (queue.waiting() && limit.elapsed() < WAIT_LIMIT_MS)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    if (ran.back() == "tick")
        ran.pop_back();  // after the last action
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "tick", "second", "tick", "third"}));
}

}  // namespace
}  // namespace ondrel
