#include "utils/keys.h"

#include "utils/file_io.h"
#include "utils/hex.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstring>
#include <system_error>

namespace ondrel {

namespace {

// Calls visit(name, slot) for every key, in file order.
template <typename AnyKeys, typename Visit>
void visit_keys(AnyKeys& keys, Visit&& visit)
{
    visit("fwb_key", keys.fwb_key);
    visit("vda_key", keys.vda_key);
    visit("nvme_unlock_data_key", keys.nvme_unlock_data_key);
    visit("nvme_unlock_tweak_key", keys.nvme_unlock_tweak_key);
    visit("nvme_unlock_tweak", keys.nvme_unlock_tweak);
    visit("sata_unlock_key", keys.sata_unlock_key);
}

bool is_known_name(const std::string& name)
{
    bool known = false;
    Keys probe;
    visit_keys(probe, [&](const char* key_name, const auto&) { known = known || name == key_name; });
    return known;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

bool all_hex_digits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_readable_by_others(mode_t mode)
{
    return (mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777U));
    return text;
}

class KeysLoader {
public:
    explicit KeysLoader(const std::filesystem::path& path) : path_(path), file_(path.string()) {}

    KeysConfig load()
    {
        if (check_file()) {
            if (const auto document = read_document()) {
                read_entries(*document);
            }
        }
        return std::move(result_);
    }

private:
    bool check_file()
    {
        struct stat status {};
        if (::stat(path_.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                error("The key file " + file_ + " is missing");
            } else {
                error("The key file " + file_ + " cannot be read: " + std::strerror(errno));
            }
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error("The key file " + file_ + " is not a regular file");
            return false;
        }
        if (is_readable_by_others(status.st_mode)) {
            result_.warnings.push_back("The key file " + file_ + " is readable by group or others (mode " +
                                       octal_mode(status.st_mode) + "); restrict it with: chmod 600 " + file_);
        }
        return true;
    }

    std::optional<nlohmann::json> read_document()
    {
        Bytes content;
        try {
            content = read_whole_file(path_);
        } catch (const std::system_error& failure) {
            error("The key file " + file_ + " cannot be read: " + failure.code().message());
            return std::nullopt;
        }
        try {
            auto document = nlohmann::json::parse(content.begin(), content.end());
            if (!document.is_object()) {
                error("The key file " + file_ + " must hold one JSON object of hex strings");
                return std::nullopt;
            }
            return document;
        } catch (const nlohmann::json::parse_error& failure) {
            // The parser's own message quotes the text it read, which may be a key: not used.
            error("The key file " + file_ + " is not valid JSON (error at byte " + std::to_string(failure.byte) + ")");
            return std::nullopt;
        }
    }

    void read_entries(const nlohmann::json& document)
    {
        visit_keys(result_.keys, [&](const char* name, auto& slot) { read_entry(document, name, slot); });
        for (const auto& entry : document.items()) {
            if (!is_known_name(entry.key())) {
                result_.warnings.push_back("The key file " + file_ + " has an unknown entry " + quoted(entry.key()));
            }
        }
    }

    template <std::size_t Size>
    void read_entry(const nlohmann::json& document, const std::string& name, std::optional<std::array<std::uint8_t, Size>>& slot)
    {
        const auto found = document.find(name);
        if (found == document.end()) {
            error("The key " + quoted(name) + " is missing from " + file_);
            return;
        }
        if (!found->is_string()) {
            error("The key " + quoted(name) + " in " + file_ + " must be a string of hex digits");
            return;
        }
        const auto& text = found->get_ref<const std::string&>();
        if (!all_hex_digits(text)) {
            error("The key " + quoted(name) + " in " + file_ + " is not a hex string (only 0-9, a-f, A-F allowed)");
            return;
        }
        if (text.size() != 2 * Size) {
            error("The key " + quoted(name) + " in " + file_ + " must be " + std::to_string(2 * Size) + " hex digits (" +
                  std::to_string(Size) + " bytes), not " + std::to_string(text.size()));
            return;
        }
        const Bytes bytes = *parse_hex(text);
        std::array<std::uint8_t, Size> key{};
        std::copy(bytes.begin(), bytes.end(), key.begin());
        slot = key;
    }

    void error(std::string message) { result_.errors.push_back(std::move(message)); }

    std::filesystem::path path_;
    std::string file_;
    KeysConfig result_;
};

}  // namespace

std::vector<std::string> Keys::missing() const
{
    std::vector<std::string> names;
    visit_keys(*this, [&](const char* name, const auto& slot) {
        if (!slot) {
            names.emplace_back(name);
        }
    });
    return names;
}

KeysConfig load_keys(const std::filesystem::path& path)
{
    return KeysLoader(path).load();
}

}  // namespace ondrel
