#pragma once
// Limits on the ratios a benchmark reports. A benchmark program records each ratio it measured
// here; its main prints them against their limits and fails when one is over.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ondrel::bench {

struct RatioCheck {
    std::string name;
    double value;
    double limit;
};

inline std::vector<RatioCheck>& ratio_checks()
{
    static std::vector<RatioCheck> checks;
    return checks;
}

inline void check_ratio(const std::string& name, double value, double limit)
{
    ratio_checks().push_back({name, value, limit});
}

// Runs the registered benchmarks, prints every ratio with its limit; 1 when one is over.
inline int run_and_check_ratios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int over = 0;
    for (const auto& check : ratio_checks()) {
        const bool within = check.value <= check.limit;
        std::printf("RATIO %-40s %8.3f  (limit %.2f)  %s\n", check.name.c_str(), check.value, check.limit,
                    within ? "ok" : "OVER THE LIMIT");
        over += within ? 0 : 1;
    }
    return over == 0 ? 0 : 1;
}

}  // namespace ondrel::bench
