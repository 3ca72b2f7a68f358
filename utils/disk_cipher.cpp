/*
 * Turns JSON records into encrypted bytes and back. Sealing goes from record to text, adds blanks,
 * encrypts and replaces the file. Opening starts either from a buffer, decrypted in place and then
 * parsed, or from a path, parsed through a decrypting stream. Both ways turn the parser's errors
 * into sealed_file_error.
 */
#include "utils/disk_cipher.h"

#include "utils/aes_ecb.h"
#include "utils/bounded_json.h"
#include "utils/file_io.h"
#include "utils/json_text.h"
#include "utils/sealed_file_stream.h"
#include "utils/utf8.h"

#include <istream>
#include <string>
#include <utility>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;

std::string_view as_text(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Decrypts in the buffer of `data` and parses the text; errors name `source`.
nlohmann::ordered_json open_sealed_text(Bytes&& data, const AesKey256& key, const std::string& source)
{
    // Checked before the cipher runs, which takes whole blocks only: 40 bytes leave 8 over and are
    // refused.
    if (data.empty() || data.size() % block_size != 0) {
        throw sealed_file_error(source + ": not a sealed file: its length of " + std::to_string(data.size()) +
                                " bytes is not a non-zero multiple of 16");
    }
    AesEcb(key, AesEcb::Direction::decrypt).process(data.data(), data.size(), data.data());
    // This is a view into the decrypted buffer, not a copy, so data must stay unchanged until
    // parsing is done.
    const std::string_view opened = as_text(data);
    // Nothing in the format confirms the key, so a wrong one shows only in the result: first here,
    // then in the parser.
    if (!is_valid_utf8(opened)) {
        throw sealed_file_error(source + ": does not open to UTF-8 text: wrong key or not a sealed file");
    }
    try {
        return parse_bounded_json(opened, source);
    } catch (const json_syntax_error& error) {
        // json_syntax_error derives from file_read_error, so it must be caught first. Its reason()
        // leaves out the source, which is put in front here; what() below already names it.
        throw sealed_file_error(source + ": " + error.reason() + ": wrong key or not a sealed file");
    } catch (const file_read_error& error) {
        throw sealed_file_error(error.what());
    }
}

}  // namespace

std::size_t padding_length(std::size_t length)
{
    // A length of 20 leaves 4 over and gives 12; a length of 32 leaves 0 and gives 16.
    return block_size - length % block_size;
}

std::string pad(std::string text)
{
    text.append(padding_length(text.size()), ' ');
    return text;
}

Bytes encrypt_data(std::string_view text, const AesKey256& key)
{
    Bytes sealed(text.size());
    AesEcb(key, AesEcb::Direction::encrypt)
        .process(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), sealed.data());
    return sealed;
}

Bytes decrypt_data(const Bytes& data, const AesKey256& key)
{
    return aes256_ecb_decrypt(data, key);
}

nlohmann::ordered_json open_sealed_json(const Bytes& data, const AesKey256& key)
{
    // The temporary copy selects the overload that decrypts in place, so the caller's bytes stay
    // as they are.
    return open_sealed_json(Bytes(data), key);
}

nlohmann::ordered_json open_sealed_json(Bytes&& data, const AesKey256& key)
{
    return open_sealed_text(std::move(data), key, "the sealed data");
}

nlohmann::ordered_json open_sealed_file(const std::filesystem::path& path, const AesKey256& key, std::size_t max_bytes)
{
    SealedFileStreambuf opened(path, key, max_bytes);
    std::istream text(&opened);
    try {
        return parse_bounded_json(text, path.string(), opened.size());
    } catch (const json_syntax_error& error) {
        throw sealed_file_error(path.string() + ": " + error.reason() + ": wrong key or not a sealed file");
    } catch (const file_read_error& error) {
        throw sealed_file_error(error.what());
    }
}

Bytes seal_record(const nlohmann::ordered_json& record, const AesKey256& key)
{
    return encrypt_data(pad(json_record_text(record)), key);
}

void write_sealed_record(const std::filesystem::path& path, const nlohmann::ordered_json& record, const AesKey256& key)
{
    replace_file(path, seal_record(record, key));
}

}  // namespace ondrel
