#pragma once
// The secrets the tool needs are deployment configuration: hex strings in "config/keys.json" below
// the working folder. Loading never fails hard: the tool starts without them and says what is
// missing. No message ever holds a key value.

#include "utils/crypto_types.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

inline constexpr const char* default_keys_path = "config/keys.json";

struct Keys {
    std::optional<AesKey256> fwb_key;                // opens firmware packages
    std::optional<AesKey256> vda_key;                // seals diagnostic logs and analysis archives
    std::optional<AesKey256> nvme_unlock_data_key;   // XTS Key1 of the NVMe unlock
    std::optional<AesKey256> nvme_unlock_tweak_key;  // XTS Key2 of the NVMe unlock
    std::optional<XtsTweak> nvme_unlock_tweak;       // XTS tweak of the NVMe unlock
    std::optional<AesKey256> sata_unlock_key;        // AES-256-ECB key of the SATA unlock

    // The names of the keys that are not loaded, in file order.
    std::vector<std::string> missing() const;
    bool complete() const { return missing().empty(); }
};

// A key that the tool needs right now but does not have.
class missing_key_error : public std::runtime_error {
public:
    explicit missing_key_error(const std::string& name)
        : std::runtime_error("the key \"" + name + "\" is not configured (" + default_keys_path + ")")
    {}
};

// The key's value, or missing_key_error naming it.
template <typename Key>
const Key& require_key(const std::optional<Key>& key, const std::string& name)
{
    if (!key) {
        throw missing_key_error(name);
    }
    return *key;
}

struct KeysConfig {
    Keys keys;                          // the keys that loaded; the others stay empty
    std::vector<std::string> errors;    // one plain sentence per problem: file, entry, value
    std::vector<std::string> warnings;  // file readable by others, unknown entries
};

// Reads the keys configuration. Every key that is present and well-formed is loaded, whatever is
// wrong with the others.
KeysConfig load_keys(const std::filesystem::path& path = default_keys_path);

}  // namespace ondrel
