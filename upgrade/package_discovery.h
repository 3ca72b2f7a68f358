#pragma once
// Discovery of the firmware packages: every file ending in ".fwb" below the folder "fwb", opened
// with the package key, kept when its version is "1.0.0" or later and its type is "upgrade".
// With at least one trusted signer configured, a package is kept only when its signature file
// verifies against one of them; the others are left out with the reason. Without a signer,
// packages are not verified, which the log says once per discovery.
// Every step goes to the given log; a package that cannot be used is logged and left out.

#include "upgrade/package_map.h"
#include "upgrade/package_signature.h"
#include "utils/crypto_types.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

// Packages larger than this are refused before they are read.
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{1} << 30;

// A package that opened but whose content is not a package of the expected shape.
class package_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The relative paths ("fwb/sub/a.fwb") of the package files below `folder` (named as given), in
// walk order: within a folder, names in ascending order, files and folders alike.
std::vector<std::string> find_package_files(const std::filesystem::path& folder);

// Checks that a "files" value has the shape the upgrade panels read: a list of objects whose
// "product bins" is an object of texts and whose "disk info" is a list of objects with text
// and boolean entries. Raises package_error naming the first entry that is not.
void check_package_files(const nlohmann::ordered_json& files);

// Finds, opens and checks every package below `folder` (normally "fwb"); `key` is the package key
// (none: every package fails to open), `signers_folder` holds the trusted signers' public keys.
// A signer key that cannot be read leaves every package out, naming the key file.
FoundPackages check_upgrade_files(const std::filesystem::path& folder, const std::optional<AesKey256>& key,
                                  const UpgradeLog& log, const std::filesystem::path& signers_folder = SIGNERS_FOLDER);

}  // namespace ondrel
