#pragma once
// Seals a text into a file as it is produced: the characters are gathered into chunks, each
// whole chunk encrypted (AES-256-ECB, block by block) and appended to the file; finish() pads
// the end of the text with blanks to whole blocks and writes the rest. The file holds exactly
// what sealing the whole text at once would give. It is also the JSON encoder's output.

#include "utils/aes_ecb.h"
#include "utils/crypto_types.h"
#include "utils/replacing_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

class SealingStream : public nlohmann::detail::output_adapter_protocol<char> {
public:
    SealingStream(ReplacingFile& file, const AesKey256& key);

    void write_character(char c) override;
    void write_characters(const char* s, std::size_t length) override;
    void write(std::string_view text) { write_characters(text.data(), text.size()); }

    // Pads the text to whole blocks and writes what is left. Nothing may be written after it.
    void finish();

private:
    // Seals and writes the first `size` bytes (whole blocks) of the pending text.
    void flush(std::size_t size);

    ReplacingFile& file_;
    AesEcb encryptor_;
    std::string plain_;
    Bytes sealed_;
};

}  // namespace ondrel
