#pragma once
// Making firmware packages, for the maker's release staff, the tests and the demo: a package
// description is the package's own JSON whose "user bin" and "loader bin" name image files
// (relative to the description's folder) instead of holding them; sealing reads the images,
// base64-encodes them into the package and seals it with the package key.

#include "utils/crypto_types.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ondrel {

// The package of a description: images read from files below `image_folder` and encoded.
// Raises package_error (upgrade/package_discovery.h) for a description that would not make a
// package the tool accepts, and std::system_error for an image file that cannot be read.
nlohmann::ordered_json build_package(const nlohmann::ordered_json& description,
                                     const std::filesystem::path& image_folder);

// Builds the package of the description file and writes it sealed to `out`.
void seal_package_file(const std::filesystem::path& description, const std::filesystem::path& out,
                       const AesKey256& key);

}  // namespace ondrel
