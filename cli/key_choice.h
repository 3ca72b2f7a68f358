#pragma once
// Where a command that opens sealed files takes its keys from: --key-file FILE, --workdir DIR
// (DIR/config/keys.json), --demo (the demo's keys), or else config/keys.json of the current
// folder. One of them at most.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

struct KeyChoice {
    std::optional<std::filesystem::path> key_file;
    std::optional<std::filesystem::path> workdir;
    bool demo = false;

    // Takes args[index] (and its value, moving index on) when it is one of the three options;
    // answers whether it did. usage_error for an option without its value.
    bool take(const std::vector<std::string>& args, std::size_t& index);
    bool given() const { return key_file || workdir || demo; }
    // usage_error when more than one of the three is given.
    void check_one() const;
    // The keys file to read when --demo is not given.
    std::filesystem::path keys_file() const;
};

}  // namespace ondrel::cli
