// Opening a sealed document (an analysis archive, a firmware package) on every plain text it may
// hold: the text is sealed here with a fixed key, so the fuzzer works on what the reader sees
// after decryption, then opened, and a package's "files" are checked as discovery checks them.
// The readers answer a document or their own refusal; nothing else.
#include "upgrade/package_discovery.h"
#include "utils/bounded_file.h"
#include "utils/disk_cipher.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ondrel::AesKey256 key{};
    ondrel::Bytes sealed =
        ondrel::encrypt_data(ondrel::pad(std::string(reinterpret_cast<const char*>(data), size)), key);
    try {
        const nlohmann::ordered_json document = ondrel::open_sealed_json(std::move(sealed), key);
        if (document.is_object()) {
            if (const auto files = document.find("files"); files != document.end()) {
                ondrel::check_package_files(*files);
            }
        }
    } catch (const ondrel::sealed_file_error&) {
    } catch (const ondrel::file_read_error&) {
    } catch (const ondrel::package_error&) {
    }
    return 0;
}
