/*
 * Forwards to the free swap_word; the qualified call keeps the member from calling itself.
 */
#include "disk/standard/command_set.h"

#include "disk/standard/text_decoding.h"

namespace ondrel {

std::string CommandSet::swap_word(Bytes& data) const
{
    return ondrel::swap_word(data);
}

}  // namespace ondrel
