// `ondrel-cli open` of a 256 MiB analysis archive (a journal of that size), against a baseline of
// the same run: OpenSSL EVP decryption of the file, then an nlohmann parse and dump of its text.
// Each is run in a fresh process of this program, so its peak memory is its own.
//   open time/baseline: wall time of the open over the baseline's (limit 1.3).
//   open peak memory/file size: the open's peak resident memory over the file's size (limit 2).

#include "ratio_check.h"

#include "cli/cli_commands.h"
#include "demo/demo_keys.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t JOURNAL_BYTES = std::size_t{256} << 20;
constexpr int ROUNDS = 2;
const char* const ARCHIVE = "big-archive.vda";

std::vector<unsigned char> ecb(const std::string& text, bool encrypt)
{
    const ondrel::AesKey256 key = *ondrel::emulator::demo_keys().vda_key;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::vector<unsigned char> out(text.size());
    int written = 0;
    EVP_CipherUpdate(context, out.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int>(text.size()));
    EVP_CIPHER_CTX_free(context);
    return out;
}

// An archive as the tool seals it: its JSON text padded with blanks to whole blocks.
void write_archive()
{
    std::string journal;
    journal.reserve(JOURNAL_BYTES);
    for (std::size_t line = 0; journal.size() < JOURNAL_BYTES; ++line)
        journal += "[" + std::to_string(line) + "] ftl: block 0x1f2e relocated, erase count 1234, wear 0.42\n";
    nlohmann::ordered_json archive = {{"serial number", "BENCH-1"},
                                      {"info", {{"error", 0}, {"info", "{'model': 'bench', 'capacity': 512}"}}},
                                      {"jfs", {{"error", 0}, {"info", std::move(journal)}}}};
    std::string text = archive.dump();
    archive = nullptr;
    text.append(16 - text.size() % 16, ' ');
    const std::vector<unsigned char> sealed = ecb(text, true);
    std::ofstream(ARCHIVE, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
}

int open_with_the_tool()
{
    std::ofstream sink("/dev/null");
    ondrel::cli::CliStreams streams{sink, std::cerr};
    return ondrel::cli::open_command().run({"--demo", ARCHIVE}, streams);
}

int open_as_baseline()
{
    std::ifstream file(ARCHIVE, std::ios::binary);
    const std::string sealed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char> opened = ecb(sealed, false);
    const auto document = nlohmann::ordered_json::parse(opened.begin(), opened.end());
    std::ofstream("/dev/null") << document.dump(2) << '\n';
    return 0;
}

struct ChildRun {
    double seconds = 0;
    double peak_bytes = 0;
};

// Runs this program anew with `mode`, timing it and taking its peak resident memory.
ChildRun run_child(const char* mode)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "bench_big_file_open", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the ") + mode + " run failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) * 1024.0};
}

void BM_OpenA256MiBArchive(benchmark::State& state)
{
    write_archive();
    const double file_size = static_cast<double>(JOURNAL_BYTES);
    ChildRun tool{1e9, 1e18}, baseline{1e9, 1e18};
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            const ChildRun opened = run_child("--open");
            const ChildRun base = run_child("--baseline");
            tool = {std::min(tool.seconds, opened.seconds), std::min(tool.peak_bytes, opened.peak_bytes)};
            baseline = {std::min(baseline.seconds, base.seconds), std::min(baseline.peak_bytes, base.peak_bytes)};
        }
    }
    std::remove(ARCHIVE);
    state.counters["open_s"] = tool.seconds;
    state.counters["baseline_s"] = baseline.seconds;
    state.counters["open_peak_mib"] = tool.peak_bytes / (1 << 20);
    state.counters["baseline_peak_mib"] = baseline.peak_bytes / (1 << 20);
    ondrel::bench::check_ratio("open time/baseline", tool.seconds / baseline.seconds, 1.3);
    ondrel::bench::check_ratio("open peak memory/file size", tool.peak_bytes / file_size, 2.0);
}
BENCHMARK(BM_OpenA256MiBArchive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--open") == 0)
        return open_with_the_tool();
    if (argc == 2 && std::strcmp(argv[1], "--baseline") == 0)
        return open_as_baseline();
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
