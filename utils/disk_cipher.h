#pragma once
// Sealed files: a JSON text padded with blanks to whole 16-byte blocks and encrypted with
// AES-256-ECB, with no header, length, IV or checksum. The keys come from the keys configuration.

#include "utils/crypto_types.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrel {

// A sealed file that cannot be opened: wrong length, wrong key, or not a sealed JSON document.
class sealed_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` followed by 1 to 16 blanks, so that its length becomes a multiple of 16. A text already
// at a block boundary gains a whole block of blanks. Counted in bytes, which are characters for
// the pure ASCII texts that get sealed.
std::string pad(std::string text);

// The number of blanks `pad` appends to a text of `length` bytes.
std::size_t padding_length(std::size_t length);

// AES-256-ECB of the UTF-8 bytes of an already padded text; std::invalid_argument when the text is
// not a whole number of blocks.
Bytes encrypt_data(std::string_view text, const AesKey256& key);

// AES-256-ECB decryption, trailing blanks kept; std::invalid_argument when `data` is not a whole
// number of blocks.
Bytes decrypt_data(const Bytes& data, const AesKey256& key);

// Opens sealed bytes as a JSON document (the trailing blanks are JSON white space), read as
// parse_bounded_json reads any file. Raises sealed_file_error saying what is wrong: length, not
// UTF-8 or not JSON (both mean a wrong key or a file that is not sealed), nested too deep, ...
nlohmann::ordered_json open_sealed_json(const Bytes& data, const AesKey256& key);
// The same, decrypting in the buffer of `data` itself (no second copy of a large file).
nlohmann::ordered_json open_sealed_json(Bytes&& data, const AesKey256& key);

// The largest sealed file read unless the caller sets its own cap: logs and archives hold a
// drive's whole journal at most; anything far beyond that is not one of our files.
inline constexpr std::size_t max_sealed_file_size = std::size_t{1} << 30;

// Reads a sealed file of at most `max_bytes` bytes and opens it as a stream (the file is never
// held whole, sealed or opened; a long string of it is held once); sealed_file_error naming the
// file also for one that cannot be read, is not a regular file or is larger.
nlohmann::ordered_json open_sealed_file(const std::filesystem::path& path, const AesKey256& key,
                                        std::size_t max_bytes = max_sealed_file_size);

// The sealed bytes of a record: compact JSON with non-ASCII escaped, padded, encrypted.
Bytes seal_record(const nlohmann::ordered_json& record, const AesKey256& key);

// Seals a record into a file, creating missing folders and replacing an existing file whole.
void write_sealed_record(const std::filesystem::path& path, const nlohmann::ordered_json& record, const AesKey256& key);

}  // namespace ondrel
