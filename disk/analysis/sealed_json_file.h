#pragma once
// Writes a record as a sealed file without holding its JSON text or its sealed bytes whole: the
// JSON encoder's output (compact, non-ASCII escaped) is padded, sealed and written piece by piece
// into a temporary file in the target's folder, which is flushed to the disk and then replaces the
// target by a rename (the folder flushed after it). An existing file is thus either left as it was
// or replaced whole, never half-written, and the new one is on the disk when the call returns.
// Temporary files a killed run left beside the target are removed first.

#include "utils/crypto_types.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ondrel {

// Creates missing folders. Failures raise std::system_error naming the file (the temporary file
// is removed, the target left untouched).
void write_sealed_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key);

}  // namespace ondrel
