/*
 * Turns a JSON file of hex strings into fixed-size binary keys, gathering problems as sentences
 * instead of throwing them at the caller. One name-to-slot list drives loading, the test for
 * unknown entries and the report of missing keys, so the three agree. A load checks the file's
 * type, permissions and size, then parses it, then decodes entry by entry; an error in the first
 * two stages ends the load with no key set, while a bad entry leaves just its own slot empty.
 * Warnings stop nothing.
 */
#include "utils/keys.h"

#include "utils/bounded_json.h"
#include "utils/hex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstring>

namespace ondrel {

namespace {

// Calls visit(name, slot) for every key, in file order.
template <typename AnyKeys, typename Visit>
void visit_keys(AnyKeys& keys, Visit&& visit)
{
    // A slot added to Keys needs a line here too: without it the key is not loaded, missing() does
    // not report it, and its entry in the file is warned about as unknown. The order here is also
    // the order of the error messages.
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
    // The probe's slots stay empty, as just the names matter here. The visit cannot stop early, so
    // `known ||` keeps an earlier match from being overwritten by later names.
    visit_keys(probe, [&](const char* key_name, const auto&) { known = known || name == key_name; });
    return known;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

bool all_hex_digits(const std::string& text)
{
    // An empty text passes, so callers must check the length themselves. The cast is needed
    // because isxdigit is undefined for negative char values.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_readable_by_others(mode_t mode)
{
    return (mode & (S_IRGRP | S_IROTH)) != 0;
}

bool is_writable_by_others(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A key file holds six hex strings; anything much larger is not one.
constexpr std::size_t LARGEST_KEY_FILE = 64 * 1024;

// An unknown entry is named in a warning only when it cannot be key material pasted in the
// wrong place: short, printable and not hexadecimal.
constexpr std::size_t LONGEST_NAMED_ENTRY = 32;

std::string unknown_entry_text(const std::string& name)
{
    const bool printable =
        std::all_of(name.begin(), name.end(), [](char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; });
    // For example, "fwb_key2" is shown because 'w' is no hex digit, while "deadbeef" is withheld,
    // and so is any name of 33 characters.
    if (name.empty() || name.size() > LONGEST_NAMED_ENTRY || !printable || all_hex_digits(name)) {
        return "an unknown entry (its name is not shown: it may be a key)";
    }
    return "an unknown entry \"" + name + "\"";
}

std::string octal_mode(mode_t mode)
{
    // The mask leaves at most three octal digits, so the text and its terminator fit: 0100640 for
    // a regular file gives "640".
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777U));
    return text;
}

// Good for one load: load() moves the result out of the object.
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
        // stat follows symbolic links, so the type, mode and size tested below are those of the
        // target.
        if (::stat(path_.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                error("The key file " + file_ + " is missing");
            } else {
                error("The key file " + file_ + " cannot be read: " + std::strerror(errno));
            }
            return false;
        }
        // This comes before anything opens the path: opening a FIFO, for instance, could block
        // waiting for a writer.
        if (!S_ISREG(status.st_mode)) {
            error("The key file " + file_ + " is not a regular file");
            return false;
        }
        if (is_readable_by_others(status.st_mode)) {
            result_.warnings.push_back("The key file " + file_ + " is readable by group or others (mode " +
                                       octal_mode(status.st_mode) + "); restrict it with: chmod 600 " + file_);
        }
        if (is_writable_by_others(status.st_mode)) {
            result_.warnings.push_back("The key file " + file_ + " can be written by group or others (mode " +
                                       octal_mode(status.st_mode) +
                                       "): whoever can write it can replace fwb_key and forge firmware packages; "
                                       "restrict it with: chmod 600 " +
                                       file_);
        }
        check_folder();
        // A file of exactly 65536 bytes still passes. The same limit goes to read_json_file, which
        // does the actual reading.
        if (static_cast<std::uintmax_t>(status.st_size) > LARGEST_KEY_FILE) {
            error("The key file " + file_ + " is larger than " + std::to_string(LARGEST_KEY_FILE) +
                  " bytes and cannot be a key file");
            return false;
        }
        return true;
    }

    void check_folder()
    {
        // A bare file name has an empty parent path, which stat would reject, so the working
        // folder is checked instead. A failed stat adds no message.
        const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 && is_writable_by_others(status.st_mode)) {
            result_.warnings.push_back("The folder " + folder.string() +
                                       " of the key file can be written by group or "
                                       "others (mode " +
                                       octal_mode(status.st_mode) +
                                       "): whoever can write it can replace the key file; restrict it with: chmod "
                                       "go-w " +
                                       folder.string());
        }
    }

    std::optional<nlohmann::ordered_json> read_document()
    {
        try {
            // The reader's messages never quote the text, which holds keys.
            auto document = read_json_file(path_, LARGEST_KEY_FILE);
            // Without this test an array would yield one "missing" error per key, since find() on
            // a non-object returns end().
            if (!document.is_object()) {
                error("The key file " + file_ + " must hold one JSON object of hex strings");
                return std::nullopt;
            }
            return document;
        } catch (const file_read_error& failure) {
            error("The key file " + file_ + " cannot be read: " + failure.reason());
            return std::nullopt;
        }
    }

    void read_entries(const nlohmann::ordered_json& document)
    {
        try {
            // Keys are written straight into the result, so those set before an exception stay
            // loaded.
            visit_keys(result_.keys, [&](const char* name, auto& slot) { read_entry(document, name, slot); });
            for (const auto& entry : document.items()) {
                if (!is_known_name(entry.key())) {
                    result_.warnings.push_back("The key file " + file_ + " has " + unknown_entry_text(entry.key()));
                }
            }
        } catch (const nlohmann::json::exception&) {
            error("The key file " + file_ + " cannot be read as JSON");
        }
    }

    // Size is deduced from the slot's array type, so one body serves keys and tweak alike. Each
    // failed check returns before the slot is assigned, leaving it empty while the visit goes on
    // to the next key.
    template <std::size_t Size>
    void read_entry(const nlohmann::ordered_json& document, const std::string& name,
                    std::optional<std::array<std::uint8_t, Size>>& slot)
    {
        const auto found = document.find(name);
        if (found == document.end()) {
            error("The key " + quoted(name) + " is missing from " + file_);
            return;
        }
        // get_ref below throws on a value of another type, which would end the loop over the
        // remaining keys.
        if (!found->is_string()) {
            error("The key " + quoted(name) + " in " + file_ + " must be a string of hex digits");
            return;
        }
        const auto& text = found->get_ref<const std::string&>();
        if (!all_hex_digits(text)) {
            error("The key " + quoted(name) + " in " + file_ + " is not a hex string (only 0-9, a-f, A-F allowed)");
            return;
        }
        // A 32-byte slot needs 64 digits; with 63 the message gives both counts but not the text.
        // An empty string, which passed the digit test, is refused here.
        if (text.size() != 2 * Size) {
            error("The key " + quoted(name) + " in " + file_ + " must be " + std::to_string(2 * Size) +
                  " hex digits (" + std::to_string(Size) + " bytes), not " + std::to_string(text.size()));
            return;
        }
        // Dereferenced without a test because the checks above leave an even number of hex digits.
        // The exact length also keeps the copy within the array.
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
    // The list is visited through a const Keys here, which is why visit_keys takes its type as a
    // template parameter.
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
