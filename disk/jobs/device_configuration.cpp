#include "disk/jobs/device_configuration.h"

#include "disk/standard/text_decoding.h"

namespace ondrel {

std::string board_config_text(const char* identifier, std::size_t size)
{
    const char* end = std::find(identifier, identifier + size, '\0');
    std::string text = decode_utf8_dropping(reinterpret_cast<const std::uint8_t*>(identifier),
                                            static_cast<std::size_t>(end - identifier));
    std::replace(text.begin(), text.end(), '\r', 'M');
    return text;
}

}  // namespace ondrel
