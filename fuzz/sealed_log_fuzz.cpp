// Reading a sealed log back, on every plain text a torn or hostile log may hold: the bytes are
// sealed here with a fixed key (so the fuzzer works on what the reader sees after decryption) and,
// as a torn write leaves it, cut at a point the input chooses. The reader answers a text or
// sealed_file_error, nothing else; a text it answers is never longer than what was sealed.
//
// Input: two bytes of where to cut the sealed file (0: not cut), then the plain text.
#include "utils/disk_cipher.h"
#include "utils/sealed_log_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const ondrel::AesKey256 key{};
    const std::size_t cut = data[0] | data[1] << 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    ondrel::Bytes sealed = ondrel::encrypt_data(ondrel::pad(std::string(text)), key);
    if (cut != 0 && cut < sealed.size()) {
        sealed.resize(cut);
    }
    try {
        const ondrel::OpenedLog log = ondrel::open_sealed_log(sealed, key);
        if (log.text.size() > text.size()) {
            __builtin_trap();
        }
    } catch (const ondrel::sealed_file_error&) {
    }
    return 0;
}
