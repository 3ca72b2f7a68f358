// A document read from a file takes time that grows with its text, not faster, however it is laid
// out: a flat object of many keys (a hostile archive or package) took time that grew with the
// square of its keys.
//   large/small: parse_bounded_json of one flat object of 300,000 keys over ten times that of an
//   object of 30,000 keys, best of a few runs each (limit 5). Time that grows with the square of
//   the keys makes it about 10 at the least (and took 49 s for 40,000 keys); in linear time the
//   larger document's memory alone (14 MB of members, found through the caches and page faults
//   of new memory) brings it to about 3.

#include "best_time.h"
#include "ratio_check.h"

#include "utils/bounded_json.h"

#include <string>

namespace {

std::string object_of(int keys)
{
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        text += (i == 0 ? "\"key" : ",\"key") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void ObjectOfManyKeys(benchmark::State& state)
{
    const std::string large = object_of(300000);
    const std::string small = object_of(30000);
    for (auto _ : state) {
        const double large_seconds =
            ondrel::bench::best_seconds(3, [&] { benchmark::DoNotOptimize(ondrel::parse_bounded_json(large, "l")); });
        const double small_seconds =
            ondrel::bench::best_seconds(5, [&] { benchmark::DoNotOptimize(ondrel::parse_bounded_json(small, "s")); });
        state.counters["large_ms"] = large_seconds * 1e3;
        state.counters["small_ms"] = small_seconds * 1e3;
        ondrel::bench::check_ratio("json: object of 300k keys / 10 x object of 30k keys",
                                   large_seconds / (10 * small_seconds), 5.0);
    }
}

BENCHMARK(ObjectOfManyKeys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
