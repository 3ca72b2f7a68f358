// The readers of the working folder's small files on arbitrary content: the keys configuration,
// a package signer's key, a package's signature, config.ini and the two records of temp/. Each
// file is written into a scratch folder and read as the tool reads it; the readers answer what
// they read or their own refusal, nothing else.
//
// Input: a byte that picks the file, then its content.
#include "upgrade/package_signature.h"
#include "upgrade/upgrade_records.h"
#include "utils/bounded_file.h"
#include "utils/ed25519.h"
#include "utils/keys.h"
#include "workflow/config_ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& scratch()
{
    static const fs::path folder = [] {
        char name[] = "/tmp/ondrel-fuzz-files-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (made == nullptr) {
            std::abort();
        }
        fs::create_directories(fs::path(made) / "signers");
        fs::create_directories(fs::path(made) / "temp");
        return fs::path(made);
    }();
    return folder;
}

void write(const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A signer that signed nothing: the signature read is checked against it.
const std::vector<ondrel::PackageSigner>& signers()
{
    static const std::vector<ondrel::PackageSigner> made = [] {
        std::vector<ondrel::PackageSigner> one;
        one.push_back({scratch() / "signers/publisher.pem", ondrel::generate_ed25519_key()});
        return one;
    }();
    return made;
}

void read_file(std::uint8_t kind, const std::uint8_t* data, std::size_t size)
{
    const fs::path folder = scratch();
    switch (kind % 5) {
    case 0:
        write(folder / "keys.json", data, size);
        (void)ondrel::load_keys(folder / "keys.json");
        break;
    case 1:
        write(folder / "signers/signer.pem", data, size);
        try {
            (void)ondrel::load_package_signers(folder / "signers");
        } catch (const ondrel::signer_error&) {
        }
        break;
    case 2:
        write(folder / "package.fwb.sig", data, size);
        (void)ondrel::check_package_signature(ondrel::Bytes{1, 2, 3}, folder / "package.fwb", signers());
        break;
    case 3:
        write(folder / "config.ini", data, size);
        (void)ondrel::read_config_ini(QString::fromStdString((folder / "config.ini").string()));
        break;
    default: {
        const ondrel::UpgradeRecords records("SERIAL", folder);
        write(records.pending_path(), data, size);
        write(records.loader_identity_path(), data, size);
        try {
            (void)records.read_pending();
            (void)records.read_loader_identity();
        } catch (const ondrel::file_read_error&) {
        } catch (const std::runtime_error&) {
            // read_loader_identity: a record that is not three texts
        }
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    read_file(data[0], data + 1, size - 1);
    return 0;
}
