/*
 * Opens a sealed file into either a log or an archive document, told apart by the first character
 * after leading whitespace: a quote means a log. When the plain text is not wanted, the file is
 * first tried as a stream, and a log found there is read again whole. Archives pass through
 * parse_archive on both paths, so syntax errors and a root that is no object are reported alike. A
 * separate step adds the parsed record texts to such a document.
 */
#include "workflow/sealed_file_reader.h"

#include "disk/analysis/analysis_archive.h"
#include "disk/analysis/record_json.h"
#include "disk/jobs/job_status.h"
#include "disk/record/record_errors.h"
#include "utils/bounded_file.h"
#include "utils/bounded_json.h"
#include "utils/disk_cipher.h"
#include "utils/sealed_file_stream.h"
#include "utils/utf8.h"

#include <istream>
#include <optional>
#include <string_view>
#include <utility>

namespace ondrel {

namespace {

struct DecryptedFile {
    // Kept beside the text because open_log opens a log from the sealed bytes, not from the
    // decrypted ones.
    Bytes sealed;
    std::string text;  // the decrypted text, padding included
};

DecryptedFile decrypt_file(const std::filesystem::path& file, const AesKey256& key)
{
    Bytes data;
    try {
        data = read_bounded_file(file, max_sealed_file_size);
    } catch (const file_read_error& read_error) {
        throw sealed_file_error(read_error.what());
    }
    // Zero needs its own test since 0 % 16 is 0; a file of 40 bytes leaves 8 and is refused before
    // any decryption.
    if (data.empty() || data.size() % 16 != 0) {
        throw sealed_file_error(file.string() + " is not a sealed file: its size of " + std::to_string(data.size()) +
                                " bytes is not a non-zero multiple of 16");
    }
    const Bytes opened = decrypt_data(data, key);
    return {std::move(data), std::string(opened.begin(), opened.end())};
}

// A log is one JSON string; an archive one JSON object.
bool holds_log(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '"';
}

OpenedLog open_log(const Bytes& sealed, const std::filesystem::path& file, const AesKey256& key)
{
    try {
        return open_sealed_log(sealed, key);
    } catch (const sealed_file_error& error) {
        throw sealed_file_error(file.string() + ": " + error.what());
    }
}

// The archive document that `parse` reads (from a whole text or a stream of it).
template <typename Parse>
nlohmann::ordered_json parse_archive(const Parse& parse, const std::filesystem::path& file)
{
    nlohmann::ordered_json archive;
    try {
        archive = parse();
    } catch (const json_syntax_error& error) {
        throw sealed_file_error(file.string() + ": " + error.reason() + ": wrong key or not a sealed file");
    } catch (const file_read_error& error) {
        throw sealed_file_error(error.what());
    }
    if (!archive.is_object()) {
        throw sealed_file_error(file.string() + " is neither an analysis archive nor a log");
    }
    return archive;
}

nlohmann::ordered_json open_archive(const std::string& text, const std::filesystem::path& file)
{
    // A wrong key usually yields bytes that are not UTF-8, so this test names that cause before
    // the JSON parser sees them.
    if (!is_valid_utf8(text)) {
        throw sealed_file_error(file.string() + " does not open to text: wrong key or not a sealed file");
    }
    return parse_archive([&] { return parse_bounded_json(std::string_view(text), file.string()); }, file);
}

bool is_successful_record_answer(const std::string& key, const nlohmann::ordered_json& answer)
{
    // Answers that are not objects are skipped before find() looks for keys; both "error" and
    // "info" must be there, the first equal to STATUS_OK and the second a text.
    if (key == JOURNAL_KEY || !answer.is_object()) {
        return false;
    }
    const auto code = answer.find("error");
    const auto info = answer.find("info");
    return code != answer.end() && info != answer.end() && *code == STATUS_OK && info->is_string();
}

// An archive opened as it is read; nullopt for a log, which is read whole.
std::optional<nlohmann::ordered_json> stream_archive(const std::filesystem::path& file, const AesKey256& key)
{
    SealedFileStreambuf opened(file, key, max_sealed_file_size);
    std::istream text(&opened);
    text.exceptions(std::istream::badbit);  // what the file's reading throws reaches the caller
    text >> std::ws;
    if (text.peek() == '"')
        return std::nullopt;
    return parse_archive([&] { return parse_bounded_json(text, file.string(), opened.size()); }, file);
}

}  // namespace

OpenedSealedFile read_sealed_file(const std::filesystem::path& file, const AesKey256& key, bool keep_plain_text)
{
    if (!keep_plain_text) {
        // An empty result means a log, which falls through to the whole read below. An archive
        // opened here leaves plain_text empty.
        if (std::optional<nlohmann::ordered_json> archive = stream_archive(file, key)) {
            OpenedSealedFile opened;
            opened.archive = std::move(*archive);
            return opened;
        }
    }
    DecryptedFile decrypted = decrypt_file(file, key);
    OpenedSealedFile opened;
    if (holds_log(decrypted.text)) {
        opened.log = open_log(decrypted.sealed, file, key);
    } else {
        opened.archive = open_archive(decrypted.text, file);
    }
    opened.plain_text = std::move(decrypted.text);
    return opened;
}

std::vector<UnparsedAnswer> add_parsed_answers(nlohmann::ordered_json& archive)
{
    std::vector<UnparsedAnswer> unparsed;
    for (auto& [key, answer] : archive.items()) {
        if (!is_successful_record_answer(key, answer)) {
            continue;
        }
        try {
            // Parsed into a local first: when the parser throws, the answer has not yet gained a
            // "parsed" key, and the reference to the "info" text is no longer needed when the new
            // key is inserted.
            nlohmann::ordered_json parsed = record_text_to_json(answer["info"].get_ref<const std::string&>());
            answer["parsed"] = std::move(parsed);
        } catch (const record_parse_error& error) {
            unparsed.push_back({key, error.what()});
        }
    }
    return unparsed;
}

}  // namespace ondrel
