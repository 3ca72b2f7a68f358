#pragma once
// Small text helpers for the texts SATA drives report (build information, ECC tables).

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::sx {

// The lines of a text, split at "\n", "\r\n" and "\r"; a final line break adds no empty line.
std::vector<std::string> split_lines(const std::string& text);
// The fields of a line, split at runs of ASCII white space.
std::vector<std::string> split_fields(const std::string& line);
bool starts_with(const std::string& text, const std::string& prefix);
// `text` without the given characters at its start.
std::string strip_leading(const std::string& text, const std::string& characters);
// A decimal integer with an optional sign; throws std::invalid_argument otherwise.
std::int64_t parse_decimal(const std::string& field);

}  // namespace ondrel::sx
