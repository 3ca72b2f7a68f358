#pragma once
// The firmware packages of the demo, sealed with the demo package key into "fwb/demo" of the
// demo's working directory: one package per drive of the demo bench, each fitting its drive
// (compatible with the same or another configuration, incompatible with and without "keep bbt",
// and, for the drives that run their loader, an entry found by the serial number that also
// carries a loader image). Images are of the bay's format, so each drive runs what it received
// after its restart.

#include "utils/crypto_types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ondrel::emulator {

// Writes the package of every demo drive whose package file is missing, reading each drive's
// current configuration and versions through a session, as the tool does. Answers the files
// written. The bay must be installed.
std::vector<std::filesystem::path> write_missing_demo_packages(const std::filesystem::path& fwb_folder,
                                                               const AesKey256& key);

}  // namespace ondrel::emulator
