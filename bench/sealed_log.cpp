// Appending to a sealed diagnostic log must cost what the line adds, not what the log holds.
//   late/early: median time of one of the last 1000 lines over one of the first 1000 (limit 1.5)
//   sealed/plain: a whole run of 20,000 lines over a run that appends the same lines to a plain
//   file, opening, appending and closing it for every line (limit 1.3)
// Each ratio is the median of a few runs.

#include "ratio_check.h"

#include "utils/crypto_types.h"
#include "utils/log_files.h"
#include "utils/sealed_log.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t line_count = 20000;
constexpr std::size_t window = 1000;
constexpr std::size_t line_length = 100;
constexpr std::size_t chunk = 250;
constexpr int repetitions = 5;

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::string> make_lines()
{
    static const std::string filler = "Upgrade progress of drive S4A1B2C3D4: download block written, status 0x0000; ";
    std::vector<std::string> lines;
    lines.reserve(line_count);
    for (std::size_t i = 0; i < line_count; ++i) {
        std::string line = "line " + std::to_string(i) + ": " + filler + filler;
        line.resize(line_length);
        lines.push_back(std::move(line));
    }
    return lines;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Appends one line to a plain file the way the baseline does: open, append, close.
void append_plain(const std::filesystem::path& path, const std::string& line)
{
    ondrel::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const std::string with_feed = line + "\n";
    if (!fd || ::write(fd.get(), with_feed.data(), with_feed.size()) != static_cast<ssize_t>(with_feed.size()) ||
        fd.close() != 0) {
        throw std::runtime_error("plain append failed");
    }
}

struct Run {
    double late_over_early;
    double sealed_over_plain;
};

// One run of all lines into a sealed log and into a plain file. The two alternate in chunks of
// lines, so that both see the same load of the machine.
Run run_interleaved(const std::vector<std::string>& lines)
{
    const ScratchFolder folder;
    ondrel::AesKey256 key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    ondrel::SealedLog log(ondrel::main_log_file_name, key, folder.path());
    const auto plain_path = folder.path() / "plain.log";
    std::vector<double> per_line;
    per_line.reserve(lines.size());
    double sealed_total = 0;
    double plain_total = 0;
    for (std::size_t first = 0; first < lines.size(); first += chunk) {
        const std::size_t last = std::min(first + chunk, lines.size());
        for (std::size_t i = first; i < last; ++i) {
            const auto before = Clock::now();
            log.create_log(lines[i]);
            const double took = Seconds(Clock::now() - before).count();
            per_line.push_back(took);
            sealed_total += took;
        }
        const auto before = Clock::now();
        for (std::size_t i = first; i < last; ++i) {
            append_plain(plain_path, lines[i]);
        }
        plain_total += Seconds(Clock::now() - before).count();
    }
    const std::vector<double> early(per_line.begin(), per_line.begin() + window);
    const std::vector<double> late(per_line.end() - window, per_line.end());
    return {median(late) / median(early), sealed_total / plain_total};
}

void SealedLogAppend(benchmark::State& state)
{
    const auto lines = make_lines();
    std::vector<double> growth;
    std::vector<double> overhead;
    for (auto _ : state) {
        for (int i = 0; i < repetitions; ++i) {
            const Run run = run_interleaved(lines);
            growth.push_back(run.late_over_early);
            overhead.push_back(run.sealed_over_plain);
        }
    }
    const double late_over_early = median(growth);
    const double sealed_over_plain = median(overhead);
    state.counters["late_over_early_line"] = late_over_early;
    state.counters["sealed_over_plain_run"] = sealed_over_plain;
    ondrel::bench::check_ratio("sealed log: late line / early line", late_over_early, 1.5);
    ondrel::bench::check_ratio("sealed log: sealed run / plain run", sealed_over_plain, 1.3);
}

BENCHMARK(SealedLogAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
