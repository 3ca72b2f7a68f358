// A job's log (the analysis log here): its first line, which writes the copy of the main log and
// what the day's file held, is written on a thread of its own; the lines that come meanwhile
// reach the file in their order, and a failure of those writes is told once.
#include "demo/demo_keys.h"
#include "utils/clock.h"
#include "utils/file_io.h"
#include "utils/installed_keys.h"
#include "utils/log_files.h"
#include "utils/sealed_log.h"
#include "utils/sealed_log_reader.h"
#include "workflow/job_log.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

constexpr int LINES = 300;
// Only ends a wait that would otherwise last for ever; the checks after the loop then fail.
constexpr int WAIT_LIMIT_MS = 60000;
const std::string FILE_NAME = analyze_log_file_name("JOBLOG01");

// Keys and write fault are state of the whole process, not of a test. TearDown clears both even
// when an assertion has ended a test early, so that a fault left installed cannot fail the writes
// of the next test.
class JobLogTest : public ::testing::Test {
protected:
    void SetUp() override { install_keys(emulator::demo_keys()); }
    void TearDown() override
    {
        install_write_fault(nullptr);
        install_keys(Keys{});
    }

    std::filesystem::path file() const { return log_folder(base, ondrel::clock().now()) / FILE_NAME; }
    // Opens the sealed file on disk again at each call, so it shows what has reached the file and
    // not what the log still holds in memory.
    std::string file_text() const { return read_sealed_log(file(), *installed_keys().vda_key).text; }

    QTemporaryDir folder;
    // Initialised from folder, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::filesystem::path base = folder.path().toStdString();
};

TEST_F(JobLogTest, LinesReachTheFileInTheirOrder)
{
    struct Case {
        const char* name;
        std::string earlier;  // what the day's file holds before the log starts
    };
    for (const Case& test : {Case{"a new file", ""}, Case{"a file of an earlier run", "an earlier run's line\n"}}) {
        SCOPED_TRACE(test.name);
        // Each case starts without the lines that the case before it wrote.
        std::filesystem::remove_all(base / "log");
        if (!test.earlier.empty()) {
            SealedLog earlier(FILE_NAME, *installed_keys().vda_key, base);
            // create_log ends the line itself, so the newline of the case's text is cut off first;
            // with it the file would hold an empty line more than expected.
            earlier.create_log(test.earlier.substr(0, test.earlier.size() - 1));
            earlier.sync();
        }
        std::string expected = test.earlier + "main log line\n";
        {
            QObject owner;
            // Declared after owner and so destroyed before it: the object given to the log
            // outlives the log.
            JobLog log(FILE_NAME, QStringLiteral("main log line\n"), base);
            log.write_first_line_aside(&owner, [] { ADD_FAILURE() << "no write fails"; });
            for (int line = 0; line < LINES; ++line) {
                const std::string text = "line " + std::to_string(line);
                EXPECT_FALSE(log.create_log(QString::fromStdString(text)));
                expected += text + "\n";
            }
            // No event loop runs in this test, so sync itself has to wait for the lines still
            // being written on the other thread; the file is read straight after it.
            EXPECT_FALSE(log.sync());
            EXPECT_EQ(file_text(), expected) << "every line, in its order, once synced";
            EXPECT_TRUE(log.write_failure().isEmpty());
        }
        // The log has been destroyed by now, and its end may neither lose a line nor write one
        // twice.
        EXPECT_EQ(file_text(), expected);
    }
}

TEST_F(JobLogTest, AFailedFirstWriteIsToldOnce)
{
    // The fault is asked with the path of a write and returns the errno to fail with, or 0 to let
    // it pass. rfind from position 0 tests for a prefix, so a name that goes on after FILE_NAME
    // fails as well.
    install_write_fault([](const std::filesystem::path& path) {
        return path.filename().string().rfind(FILE_NAME, 0) == 0 ? ENOSPC : 0;
    });
    QObject owner;
    int told = 0;
    JobLog log(FILE_NAME, QStringLiteral("main log line\n"), base);
    QEventLoop loop;
    log.write_first_line_aside(&owner, [&] {
        ++told;
        loop.quit();
    });
    EXPECT_FALSE(log.create_log(QStringLiteral("first line"))) << "written on a thread of its own";
    QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
    // Runs until the callback quits it. If the callback never comes, the timer ends the wait and
    // the check that told is 1 fails.
    loop.exec();
    EXPECT_EQ(told, 1);
    EXPECT_NE(log.write_failure().toStdString().find(FILE_NAME), std::string::npos)
        << log.write_failure().toStdString();
    // Neither the main log line nor "first line" has reached the disk so far. With the fault
    // lifted, the next write has to bring both along with its own line.
    install_write_fault(nullptr);
    EXPECT_FALSE(log.create_log(QStringLiteral("second line"))) << "the failure was told already";
    EXPECT_FALSE(log.sync());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(file_text(), "main log line\nfirst line\nsecond line\n") << "the next line writes the whole file";
}

TEST_F(JobLogTest, WhatWaitsForTheFirstLineRunsOnceItIsWrittenAndItsFailureTold)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failed write" : "a written line");
        std::filesystem::remove_all(base / "log");
        install_write_fault([fails](const std::filesystem::path& path) {
            return fails && path.filename().string().rfind(FILE_NAME, 0) == 0 ? ENOSPC : 0;
        });
        QObject owner;
        std::vector<std::string> events;
        JobLog log(FILE_NAME, QStringLiteral("main log line\n"), base);
        log.write_first_line_aside(&owner, [&] { events.push_back("told"); });
        EXPECT_FALSE(log.create_log(QStringLiteral("first line")));
        EXPECT_FALSE(log.create_log(QStringLiteral("second line")));
        QEventLoop loop;
        log.when_caught_up([&] {
            // After a failed write there may be no file to read, so only the order of events is
            // recorded. In the other case the text is taken inside the callback, which proves that
            // both lines were in the file when it ran.
            events.push_back(fails ? "caught up" : "caught up: " + file_text());
            loop.quit();
        });
        QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
        // A quit that comes before exec has no effect, so entering the loop after the callback has
        // already run would wait for the whole time limit.
        if (events.empty())
            loop.exec();
        const std::vector<std::string> expected =
            fails ? std::vector<std::string>{"told", "caught up"}
                  : std::vector<std::string>{"caught up: main log line\nfirst line\nsecond line\n"};
        // Comparing the whole list also catches a "told" where nothing failed, and a "caught up"
        // that overtakes the news of the failure.
        EXPECT_EQ(events, expected);

        // The callback has to run before when_caught_up returns, since no event loop turns between
        // this call and the check.
        log.when_caught_up([&] { events.push_back("at once"); });
        EXPECT_EQ(events.back(), "at once") << "nothing left to wait for";
        install_write_fault(nullptr);
    }
}

TEST_F(JobLogTest, ASyncAsideEndsOnceTheLinesBeforeItAreDurableAndTheLinesAfterItFollowInOrder)
{
    QObject owner;
    JobLog log(FILE_NAME, QStringLiteral("main log line\n"), base);
    log.write_first_line_aside(&owner, [] { ADD_FAILURE() << "no write fails"; });
    EXPECT_FALSE(log.create_log(QStringLiteral("before")));
    std::vector<std::string> ended;
    QEventLoop loop;
    log.sync_aside([&] {
        // Read at the moment the sync ends, before later writes can hide a line that was missing
        // then.
        ended.push_back(file_text());
        loop.quit();
    });
    EXPECT_TRUE(ended.empty()) << "the sync runs aside";
    EXPECT_FALSE(log.create_log(QStringLiteral("after")));
    QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(ended.size(), 1U);
    // Only the beginning is compared: "after" was logged while the sync was under way and may or
    // may not be in the file yet.
    EXPECT_EQ(ended.front().rfind("main log line\nbefore\n", 0), 0U) << ended.front();
    EXPECT_FALSE(log.sync());
    EXPECT_EQ(file_text(), "main log line\nbefore\nafter\n");

    // write_first_line_aside is never called on this log, so it has no owner whose thread could
    // take a callback; the callback has to run inside sync_aside.
    JobLog plain(analyze_log_file_name("JOBLOG02"), QString(), base);
    bool at_once = false;
    plain.sync_aside([&] { at_once = true; });
    EXPECT_TRUE(at_once) << "a log without a context syncs where it is asked";
}

}  // namespace
