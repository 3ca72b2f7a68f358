#pragma once
// Reading back what the tool seals for people to read: its diagnostic logs (".DEBUG", one JSON
// string) and its analysis archives (".vda", one JSON object). One reader for every program that
// shows them, so that a file opens, or fails to, the same way everywhere.

#include "utils/crypto_types.h"
#include "utils/sealed_log_reader.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

struct OpenedSealedFile {
    // The decrypted text exactly as it was sealed, padding included (when asked for).
    std::string plain_text;
    // Set for a log: its text (its complete lines when the file was torn).
    std::optional<OpenedLog> log;
    // For an archive: its document, keys in their order; null for a log.
    nlohmann::ordered_json archive;

    bool is_log() const { return log.has_value(); }
};

// Opens a log or an archive sealed under `key`. The file may hold at most max_sealed_file_size
// bytes. sealed_file_error, whose message names the file, when it cannot be read (missing, not a
// regular file, too big), is not a whole number of 16-byte blocks, or does not open to a log or an
// archive (a wrong key, a file that is not one of ours, JSON nested too deep).
//
// Without `keep_plain_text` an archive is read and opened as a stream into its document: the text
// is never held whole, so an archive takes about its own size in memory once.
OpenedSealedFile read_sealed_file(const std::filesystem::path& file, const AesKey256& key, bool keep_plain_text = true);

// An answer of an archive whose text did not parse as a record text.
struct UnparsedAnswer {
    std::string key;     // its key in the archive ("unecc", ...)
    std::string reason;  // what the record parser said
};

// Adds "parsed", the record text as JSON, beside the "info" of every successful answer of the
// archive but the journal. Answers whose text is no record text (a plain message such as
// "success") are left as they are and listed in the result.
std::vector<UnparsedAnswer> add_parsed_answers(nlohmann::ordered_json& archive);

}  // namespace ondrel
