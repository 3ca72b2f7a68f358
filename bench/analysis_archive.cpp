// Sealing and writing the archive of an analysis whose journal is 256 MiB, and opening it again.
//   archive/baseline: the time to seal and write the archive file, its journal read from the
//   journal spool, over the time to JSON-encode the same record held whole in memory with
//   nlohmann::ordered_json (non-ASCII escaped) and encrypt the padded text with OpenSSL's
//   AES-256-ECB in one pass, in memory (limit 1.5; best of a few runs each).
//   peak/journal: the rise of the peak resident memory while the archive of a record whose
//   journal is in the spool is written, measured before anything holds the journal in memory,
//   over the journal size (limit 0.1).
//   journal differs: 1 when `ondrel-cli open` does not show the journal byte for byte (limit 0).
//   The tests check the same on journals of a few mebibytes.

#include "process_memory.h"
#include "best_time.h"
#include "ratio_check.h"

#include "cli/cli_commands.h"
#include "disk/analysis/analysis_archive.h"
#include "utils/hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t journal_size = 256u << 20;
constexpr int rounds = 3;

using bench::reset_peak;

// The bench journal, a mebibyte of lines at a time into the spool: never whole in memory.
void spool_journal(ondrel::JournalSpool& spool)
{
    constexpr std::size_t chunk_size = 1u << 20;
    std::string chunk;
    for (std::size_t line = 0, kept = 0; kept < journal_size; ++line) {
        chunk += "[0:" + std::to_string(line) + "h] gc round " + std::to_string(line / 7) + ", block \"" +
                 std::to_string(line % 4096) + "\"\tdone\n";
        if (chunk.size() >= chunk_size || kept + chunk.size() >= journal_size) {
            chunk.resize(std::min(chunk.size(), journal_size - kept));
            spool.append(chunk);
            kept += chunk.size();
            chunk.clear();
        }
    }
}

nlohmann::ordered_json analysis_record(std::string journal)
{
    using namespace ondrel;
    nlohmann::ordered_json record = start_analysis_record("BENCH-P4", "Veltrane Ondrel Tool-1.4.0.0");
    for (const char* job : COLLECTION_JOBS) {
        record[job] =
            analysis_answer(0, "{'serial number': 'BENCH-P4', 'model name': 'M\xc3\xa9', 'flash id': [1, 2, 3]}");
    }
    record[JOURNAL_KEY] = analysis_answer(0, std::move(journal));
    return record;
}

ondrel::AesKey256 bench_key()
{
    ondrel::AesKey256 key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return key;
}

// The journal of the archive as `ondrel-cli open` shows it, run in-process with a keys file
// holding `key`.
std::string journal_shown_by_open(const std::filesystem::path& archive, const ondrel::AesKey256& key)
{
    const std::filesystem::path keys = archive.parent_path() / "keys.json";
    std::ofstream(keys) << R"({"vda_key": ")" << ondrel::to_hex(ondrel::Bytes(key.begin(), key.end())) << "\"}";
    std::filesystem::permissions(keys, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ostringstream out;
    std::ostringstream err;
    ondrel::cli::CliStreams streams{out, err};
    if (ondrel::cli::run_cli({"open", "--key-file", keys.string(), archive.string()}, streams) != 0) {
        throw std::runtime_error("ondrel-cli open failed: " + err.str());
    }
    return nlohmann::ordered_json::parse(out.str()).at(ondrel::JOURNAL_KEY).at("info").get<std::string>();
}

// The baseline: encode, pad, encrypt in one pass, all in memory.
std::size_t encode_and_encrypt(const nlohmann::ordered_json& record, const ondrel::AesKey256& key)
{
    std::string text = record.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    text.append(16 - text.size() % 16, ' ');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string sealed(text.size(), '\0');
    int length = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &length,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(sealed.data());
    return static_cast<std::size_t>(length);
}

void BM_SealAnalysisArchive(benchmark::State& state)
{
    const ondrel::AesKey256 key = bench_key();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ondrel-bench-archive-" + std::to_string(::getpid()));
    const std::filesystem::path root = folder / "analyze";
    const std::filesystem::path file = root / "VDA-2026-01-01" / "BENCH-P4.vda";
    double time_ratio = 0;
    double memory_ratio = 0;
    double journal_differs = 1;
    for (auto _ : state) {
        ondrel::JournalSpool spool(root);
        spool_journal(spool);
        const nlohmann::ordered_json answers = analysis_record(std::string());
        reset_peak();
        const std::size_t before = bench::status_bytes("VmRSS:");
        ondrel::write_analysis_archive(file, answers, spool, key);
        memory_ratio = static_cast<double>(bench::status_bytes("VmHWM:") - before) / static_cast<double>(journal_size);

        const double archive =
            ondrel::bench::best_seconds(rounds, [&] { ondrel::write_analysis_archive(file, answers, spool, key); });
        const nlohmann::ordered_json record = analysis_record(spool.text());
        const double baseline = ondrel::bench::best_seconds(rounds, [&] { encode_and_encrypt(record, key); });
        time_ratio = archive / baseline;
        state.counters["baseline_ms"] = baseline * 1000;
        state.counters["archive_ms"] = archive * 1000;
        const std::string& journal = record[ondrel::JOURNAL_KEY]["info"].get_ref<const std::string&>();
        journal_differs = journal_shown_by_open(file, key) == journal ? 0 : 1;
    }
    std::filesystem::remove_all(folder);
    state.counters["archive/baseline"] = time_ratio;
    state.counters["peak/journal"] = memory_ratio;
    ondrel::bench::check_ratio("archive sealing time/baseline", time_ratio, 1.5);
    ondrel::bench::check_ratio("archive sealing peak memory/journal size", memory_ratio, 0.1);
    ondrel::bench::check_ratio("archive opened: journal differs", journal_differs, 0);
}
BENCHMARK(BM_SealAnalysisArchive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
