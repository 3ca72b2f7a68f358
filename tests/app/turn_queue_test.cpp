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
    QTimer::singleShot(0, [&] { ran.push_back("a timer due meanwhile"); });
    for (const char* action : {"first", "second", "third"})
        queue.run([&ran, action] { ran.push_back(action); });
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_TRUE(queue.waiting());

    QElapsedTimer limit;
    limit.start();
    while (queue.waiting() && limit.elapsed() < WAIT_LIMIT_MS)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "a timer due meanwhile", "second", "third"}));
}

}  // namespace
}  // namespace ondrel
