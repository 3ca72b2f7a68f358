// Big sealed files opened by ondrel-cli, each against a baseline of the same run: OpenSSL EVP
// decryption of the file, then an nlohmann parse and dump of its text.
//   `open` of a 256 MiB analysis archive (a journal of that size);
//   `package open` of a package holding a 150 MiB firmware image (about 200 MiB of base64).
// Each is run in a fresh process of this program, so its peak memory is its own.
//   <command> time/baseline: wall time of the command over the baseline's (limit 1.3).
//   <command> peak memory/file size: the command's peak resident memory over the file's size
//   (limit 2).

#include "ratio_check.h"

#include "cli/cli_commands.h"
#include "demo/demo_keys.h"
#include "upgrade/base64.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t JOURNAL_BYTES = std::size_t{256} << 20;
constexpr std::size_t IMAGE_BYTES = std::size_t{150} << 20;
constexpr int ROUNDS = 2;
const char* const ARCHIVE = "big-archive.vda";
const char* const PACKAGE = "big-package.fwb";

ondrel::AesKey256 key_of(const char* file)
{
    const ondrel::Keys keys = ondrel::emulator::demo_keys();
    return std::strcmp(file, PACKAGE) == 0 ? *keys.fwb_key : *keys.vda_key;
}

std::vector<unsigned char> ecb(const std::string& text, bool encrypt, const ondrel::AesKey256& key)
{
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

// A file as the tool seals it: the JSON text padded with blanks to whole blocks.
void write_sealed(const char* file, std::string text)
{
    text.append(16 - text.size() % 16, ' ');
    const std::vector<unsigned char> sealed = ecb(text, true, key_of(file));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
}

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
    write_sealed(ARCHIVE, std::move(text));
}

// A package of one line of drives whose user image is IMAGE_BYTES of random bytes.
void write_package()
{
    std::string image(IMAGE_BYTES, '\0');
    std::mt19937_64 random(150);
    for (std::size_t at = 0; at + 8 <= image.size(); at += 8) {
        const std::uint64_t bits = random();
        std::memcpy(image.data() + at, &bits, 8);
    }
    nlohmann::ordered_json bins = {{"fw config", "BENCHCFG"},
                                   {"fw ver", "1.0.1"},
                                   {"product version", "9.0.1"},
                                   {"user bin", ondrel::encode_base64(ondrel::Bytes(image.begin(), image.end()))},
                                   {"user type", "BENCH"}};
    image = std::string();
    nlohmann::ordered_json package = {
        {"version", "1.0.0"},
        {"package type", "upgrade"},
        {"files",
         nlohmann::ordered_json::array({{{"product bins", std::move(bins)},
                                         {"disk info", nlohmann::ordered_json::array({{{"disk config", "BENCHCFG"},
                                                                                       {"disk fw ver", "1.0.0,9.0.0"},
                                                                                       {"is compatible", true}}})}}})}};
    std::string text = package.dump();
    package = nullptr;
    write_sealed(PACKAGE, std::move(text));
}

int open_with_the_tool(const char* file)
{
    std::ofstream sink("/dev/null");
    ondrel::cli::CliStreams streams{sink, std::cerr};
    if (std::strcmp(file, PACKAGE) == 0)
        return ondrel::cli::package_command().run({"open", "--demo", PACKAGE}, streams);
    return ondrel::cli::open_command().run({"--demo", ARCHIVE}, streams);
}

int open_as_baseline(const char* file_name)
{
    std::ifstream file(file_name, std::ios::binary);
    const std::string sealed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char> opened = ecb(sealed, false, key_of(file_name));
    const auto document = nlohmann::ordered_json::parse(opened.begin(), opened.end());
    std::ofstream("/dev/null") << document.dump(2) << '\n';
    return 0;
}

struct ChildRun {
    double seconds = 0;
    double peak_bytes = 0;
};

// Runs this program anew with `mode` on `file`, timing it and taking its peak resident memory.
ChildRun run_child(const char* mode, const char* file)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "bench_big_file_open", mode, file, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the ") + mode + " run failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) * 1024.0};
}

// Opens `file` with the tool and as the baseline, a few rounds each, and checks the ratios of
// `command`, the best of the rounds.
void measure_open(benchmark::State& state, const char* file, const std::string& command)
{
    const double file_size = static_cast<double>(std::filesystem::file_size(file));
    ChildRun tool{1e9, 1e18}, baseline{1e9, 1e18};
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            const ChildRun opened = run_child("--open", file);
            const ChildRun base = run_child("--baseline", file);
            tool = {std::min(tool.seconds, opened.seconds), std::min(tool.peak_bytes, opened.peak_bytes)};
            baseline = {std::min(baseline.seconds, base.seconds), std::min(baseline.peak_bytes, base.peak_bytes)};
        }
    }
    std::remove(file);
    state.counters["file_mib"] = file_size / (1 << 20);
    state.counters["tool_s"] = tool.seconds;
    state.counters["baseline_s"] = baseline.seconds;
    state.counters["tool_peak_mib"] = tool.peak_bytes / (1 << 20);
    state.counters["baseline_peak_mib"] = baseline.peak_bytes / (1 << 20);
    ondrel::bench::check_ratio(command + " time/baseline", tool.seconds / baseline.seconds, 1.3);
    ondrel::bench::check_ratio(command + " peak memory/file size", tool.peak_bytes / file_size, 2.0);
}

void BM_OpenA256MiBArchive(benchmark::State& state)
{
    write_archive();
    measure_open(state, ARCHIVE, "open");
}
BENCHMARK(BM_OpenA256MiBArchive)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenAPackageWithA150MiBImage(benchmark::State& state)
{
    write_package();
    measure_open(state, PACKAGE, "package open");
}
BENCHMARK(BM_OpenAPackageWithA150MiBImage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const char* file = std::strcmp(argv[2], PACKAGE) == 0 ? PACKAGE : ARCHIVE;
        if (std::strcmp(argv[1], "--open") == 0)
            return open_with_the_tool(file);
        if (std::strcmp(argv[1], "--baseline") == 0)
            return open_as_baseline(file);
    }
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
