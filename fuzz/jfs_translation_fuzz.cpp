// Journal translation on arbitrary input: no crash, no hang; a bad time field is an error.
#include "disk/jobs/jfs_translation.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string translated = ondrel::translate_text(text);
        if (translated.size() > text.size() * 4 + 64) {
            __builtin_trap();
        }
    } catch (const ondrel::translation_error&) {
    }
    return 0;
}
