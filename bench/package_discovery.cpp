// Discovery of 20 firmware packages of 16 MiB each below "fwb", then the preparation of 8
// upgrade panels (each chooses its entry and decodes its image).
//   discovery+preparation/baseline: the product's time over the time to read the same files,
//   decrypt them with OpenSSL's AES-256-ECB, parse them with nlohmann::json and base64-decode one
//   image per panel with OpenSSL (limit 1.3; best of a few runs each).
//   peak/packages: the rise of the peak resident memory while the product discovers the packages
//   and prepares the panels, the package map and the 8 decoded images still held, over the total
//   size of the package files (limit 3).

#include "process_memory.h"
#include "best_time.h"
#include "ratio_check.h"

#include "upgrade/package_discovery.h"
#include "upgrade/package_selection.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int package_count = 20;
constexpr int panel_count = 8;
constexpr std::size_t package_size = 16u << 20;
constexpr int rounds = 3;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

ondrel::AesKey256 bench_key()
{
    ondrel::AesKey256 key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return key;
}

std::string aes_ecb(const std::string& input, const ondrel::AesKey256& key, bool encrypt)
{
    Cipher context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string output(input.size(), '\0');
    int length = 0;
    EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                     reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()));
    return output;
}

std::string drive_config(int index)
{
    return "CFG" + std::to_string(index);
}
std::string drive_firmware(int index)
{
    return "VTP3" + std::to_string(1000 + index);
}
std::string drive_product_version(int index)
{
    return "3.0." + std::to_string(index);
}

// A package for drive `index` whose sealed file is exactly package_size bytes: its image fills
// what the rest of the JSON text leaves.
std::string package_text(int index)
{
    const std::string head = R"({"version": "1.0.0", "package type": "upgrade", "files": [{"product bins": {)"
                             R"("fw config": ")" +
                             drive_config(index) +
                             R"(", "fw ver": "VTP3NEW", )"
                             R"("product version": "3.1.0", "user type": "P3", "user bin": ")";
    const std::string tail = R"("}, "disk info": [{"disk config": ")" + drive_config(index) + R"(", "disk fw ver": ")" +
                             drive_firmware(index) + "," + drive_product_version(index) +
                             R"(", "is compatible": true}]}]})";
    std::size_t image_text = package_size - head.size() - tail.size() - 16;
    image_text -= image_text % 4;
    std::string text = head;
    text.reserve(package_size);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < image_text; ++i)
        text += alphabet[(i * 31 + static_cast<std::size_t>(index)) % 64];
    text += tail;
    text.append(package_size - text.size(), ' ');
    return text;
}

void write_packages(const fs::path& fwb, const ondrel::AesKey256& key)
{
    fs::create_directories(fwb / "release");
    for (int index = 0; index < package_count; ++index) {
        std::ofstream(fwb / "release" / ("package-" + std::to_string(index) + ".fwb"), std::ios::binary)
            << aes_ecb(package_text(index), key, true);
    }
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data(static_cast<std::size_t>(fs::file_size(path)), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// The baseline: read, decrypt and parse every file, then decode one image per panel.
std::size_t baseline(const fs::path& fwb, const ondrel::AesKey256& key)
{
    std::vector<nlohmann::json> documents;
    for (const auto& entry : fs::recursive_directory_iterator(fwb)) {
        if (entry.is_regular_file())
            documents.push_back(nlohmann::json::parse(aes_ecb(read_file(entry.path()), key, false)));
    }
    std::size_t decoded = 0;
    for (int panel = 0; panel < panel_count; ++panel) {
        const auto& text = documents[static_cast<std::size_t>(panel)]["files"][0]["product bins"]["user bin"]
                               .get_ref<const std::string&>();
        std::string image(text.size() / 4 * 3, '\0');
        decoded += static_cast<std::size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(image.data()),
                                                            reinterpret_cast<const unsigned char*>(text.data()),
                                                            static_cast<int>(text.size())));
        benchmark::DoNotOptimize(image.data());
    }
    return decoded;
}

// The product: the main window's discovery, then each panel's selection of its entry.
struct Prepared {
    std::shared_ptr<const ondrel::FoundPackages> packages;
    std::vector<ondrel::UpgradeSelection> panels;
};

Prepared discover_and_prepare(const fs::path& fwb, const fs::path& base, const ondrel::AesKey256& key)
{
    Prepared prepared;
    const ondrel::UpgradeLog quiet = [](const std::string&) {};
    prepared.packages = std::make_shared<const ondrel::FoundPackages>(ondrel::check_upgrade_files(fwb, key, quiet));
    for (int panel = 0; panel < panel_count; ++panel) {
        const std::string serial = "P3BENCH" + std::to_string(panel);
        ondrel::SelectionInput input;
        input.drive = {serial, drive_config(panel), drive_firmware(panel), drive_product_version(panel)};
        input.project = "P3";
        prepared.panels.push_back(
            ondrel::get_upgrade_files(prepared.packages->packages, input, ondrel::UpgradeRecords(serial, base), quiet));
    }
    return prepared;
}

void BM_DiscoverPackagesAndPreparePanels(benchmark::State& state)
{
    const ondrel::AesKey256 key = bench_key();
    const fs::path base = fs::temp_directory_path() / ("ondrel-bench-packages-" + std::to_string(::getpid()));
    const fs::path fwb = base / "fwb";
    write_packages(fwb, key);
    double time_ratio = 0;
    double memory_ratio = 0;
    int unprepared = 0;
    for (auto _ : state) {
        bench::reset_peak();
        const std::size_t before = bench::current_resident();
        {
            const Prepared prepared = discover_and_prepare(fwb, base, key);
            memory_ratio = static_cast<double>(bench::peak_resident() - before) /
                           static_cast<double>(package_count * package_size);
            for (const auto& panel : prepared.panels)
                unprepared += panel.target ? 0 : 1;
        }
        const double reference =
            ondrel::bench::best_seconds(rounds, [&] { benchmark::DoNotOptimize(baseline(fwb, key)); });
        const double product = ondrel::bench::best_seconds(
            rounds, [&] { benchmark::DoNotOptimize(discover_and_prepare(fwb, base, key)); });
        time_ratio = product / reference;
        state.counters["baseline_ms"] = reference * 1000;
        state.counters["product_ms"] = product * 1000;
    }
    fs::remove_all(base);
    state.counters["product/baseline"] = time_ratio;
    state.counters["peak/packages"] = memory_ratio;
    ondrel::bench::check_ratio("package discovery+preparation time/baseline", time_ratio, 1.3);
    ondrel::bench::check_ratio("package discovery+preparation peak/packages", memory_ratio, 3.0);
    ondrel::bench::check_ratio("panels that found no package entry", unprepared, 0);
}
BENCHMARK(BM_DiscoverPackagesAndPreparePanels)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return ondrel::bench::run_and_check_ratios(argc, argv);
}
