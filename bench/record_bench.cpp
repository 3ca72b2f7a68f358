// Record text must be no slower than JSON for the records the drives send most: a journal log
// piece of 32 KiB and a program/erase-count list of 4096 blocks.
//   record/json: render + parse of the record over nlohmann::json dump + parse of the equivalent
//   JSON document, best of several interleaved runs (limit 1.0)

#include "ratio_check.h"

#include "disk/record/parse.h"
#include "disk/record/render.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Builds one journal text and one list of counts, puts both into a Record and into a JSON
// document, and times a full trip to text and back for each. The data comes from a fixed seed and
// is checked to survive both round trips before any timing. Rounds of the two formats alternate,
// and the fastest round of each enters the ratio.
constexpr std::size_t piece_size = 32 * 1024;
constexpr std::size_t pec_count = 4096;
constexpr int rounds = 40;
constexpr int trips_per_round = 5;

// Deterministic pseudo-random numbers, so every run measures the same data.
class Sequence {
public:
    // Returns a value from 0 to bound - 1; bound must not be 0. The state wraps modulo 2^64, and
    // the shift keeps its upper 31 bits, because the low bits of such a generator repeat with
    // short periods.
    std::uint32_t next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_ = 0x5eed;
};

std::string journal_piece()
{
    static const char* const events[] = {"FTL: GC victim blk", "NAND: read retry lvl", "HOST: flush done qid",
                                         "PWR: ps change to", "ECC: corrected bits"};
    Sequence random;
    std::string piece;
    // Whole lines are added until the text reaches 32,768 bytes, so it usually overshoots; the
    // resize below then cuts the last line short to give the exact size.
    while (piece.size() < piece_size) {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%08x", random.next(0x7fffffff));
        piece += "[0x";
        piece += stamp;
        // The tabs, quotes and line feeds make the text more than plain characters: JSON, for one,
        // has to escape each tab and line feed.
        piece += "]\t";
        piece += events[random.next(5)];
        piece += ' ' + std::to_string(random.next(4096)) + " 'ok'\n";
    }
    piece.resize(piece_size);
    return piece;
}

std::vector<int> pec_counts()
{
    // A new Sequence starts from the same seed, so the counts, 0 to 2999, don't depend on how many
    // numbers the journal text drew.
    Sequence random;
    std::vector<int> counts(pec_count);
    for (int& count : counts)
        count = static_cast<int>(random.next(3000));
    return counts;
}

ondrel::Record make_record(const std::string& piece, const std::vector<int>& counts)
{
    ondrel::Items pec;
    pec.reserve(counts.size());
    for (int count : counts)
        pec.emplace_back(count);
    ondrel::Record record;
    record.set("percent", "57").set("log", piece).set("pec", ondrel::Value::list(std::move(pec)));
    return record;
}

nlohmann::json make_json(const std::string& piece, const std::vector<int>& counts)
{
    // Each inner pair starts with a string, so nlohmann::json builds an object with three keys,
    // not an array of arrays; the counts become a JSON array.
    return nlohmann::json{{"percent", "57"}, {"log", piece}, {"pec", counts}};
}

// Returns the mean time of one trip over a batch of five, not a minimum; the caller keeps the
// smallest of these means. Batching makes the clock reads weigh less on each trip.
template <typename Trip>
double best_time(Trip trip)
{
    const auto start = Clock::now();
    for (int i = 0; i < trips_per_round; ++i)
        trip();
    return Seconds(Clock::now() - start).count() / trips_per_round;
}

void RecordTextVersusJson(benchmark::State& state)
{
    const std::string piece = journal_piece();
    const std::vector<int> counts = pec_counts();
    const ondrel::Record record = make_record(piece, counts);
    const nlohmann::json document = make_json(piece, counts);
    // A format that lost or altered data could look fast, so both must give back an equal value
    // before their times count.
    if (ondrel::parse_record(ondrel::render_record_text(record)) != record ||
        nlohmann::json::parse(document.dump()) != document)
        throw std::runtime_error("round trip changed the data");

    // Starts far above any real trip time, so the first round always replaces it.
    double record_best = 1e9;
    double json_best = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            record_best = std::min(record_best, best_time([&] {
                                       std::string text = ondrel::render_record_text(record);
                                       ondrel::Record parsed = ondrel::parse_record(text);
                                       // Keeps the compiler from dropping a parse whose result is
                                       // otherwise unused.
                                       benchmark::DoNotOptimize(parsed);
                                   }));
            json_best = std::min(json_best, best_time([&] {
                                     std::string text = document.dump();
                                     nlohmann::json parsed = nlohmann::json::parse(text);
                                     benchmark::DoNotOptimize(parsed);
                                 }));
        }
    }
    const double ratio = record_best / json_best;
    state.counters["record_over_json"] = ratio;
    state.counters["record_us"] = record_best * 1e6;
    state.counters["json_us"] = json_best * 1e6;
    ondrel::bench::check_ratio("record text: render+parse / json dump+parse", ratio, 1.0);
}

BENCHMARK(RecordTextVersusJson)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
