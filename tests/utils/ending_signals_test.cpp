// The ending signals go to the handler while an EndingSignals lives, but one the program was
// started to ignore (as `nohup` starts it) stays ignored; the old dispositions come back after.
#include "utils/ending_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t handled = 0;
extern "C" void count(int)
{
    handled = handled + 1;
}
}  // namespace

TEST(EndingSignals, ASignalIgnoredAtTheStartStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction hangup_before {};
    struct sigaction interrupt_before {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangup_before), 0);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &interrupt_before), 0);
    struct sigaction counting {};
    counting.sa_handler = count;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &counting, nullptr), 0);  // the test's own, so a stray one is harmless
    handled = 0;
    {
        const ondrel::EndingSignals watch(count);
        std::raise(SIGHUP);
        EXPECT_EQ(handled, 0) << "SIGHUP was ignored at the start";
        std::raise(SIGINT);
        EXPECT_EQ(handled, 1);
    }
    struct sigaction hangup_after {};
    sigaction(SIGHUP, nullptr, &hangup_after);
    EXPECT_EQ(hangup_after.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &hangup_before, nullptr);
    sigaction(SIGINT, &interrupt_before, nullptr);
}
