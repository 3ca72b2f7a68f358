#pragma once
// The best of a few timed rounds: the run least disturbed by the rest of the machine.

#include <algorithm>
#include <chrono>

namespace ondrel::bench {

template <typename F>
double best_seconds(int rounds, F run)
{
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace ondrel::bench
