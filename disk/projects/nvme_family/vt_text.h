#pragma once
// Small text helpers of the NVMe family sessions.

#include <cstddef>
#include <string>

namespace ondrel::vt {

std::string upper_ascii(std::string text);
std::string lower_ascii(std::string text);
// `count` characters (not bytes) of a UTF-8 text, starting at character `first`; fewer when
// the text ends before.
std::string utf8_characters(const std::string& text, std::size_t first, std::size_t count);

}  // namespace ondrel::vt
