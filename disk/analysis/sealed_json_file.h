#pragma once
// Writes a record as a sealed file without holding its JSON text or its sealed bytes whole: the
// JSON encoder's output (compact, non-ASCII escaped) is padded, sealed and written piece by piece
// into a temporary file in the target's folder, which then replaces the target by a rename. An
// existing file is thus either left as it was or replaced whole, never half-written.

#include "utils/crypto_types.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ondrel {

// Creates missing folders. Failures raise std::system_error naming the file (the temporary file
// is removed, the target left untouched).
void write_sealed_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key);

}  // namespace ondrel
