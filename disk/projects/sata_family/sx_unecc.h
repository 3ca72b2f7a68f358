#pragma once
// The per-die ECC and UNECC counts: a text table on S5 and S6, a table of 64-bit words on S4.
// Both answer n ECC counts followed by n UNECC counts.

#include "disk/record/value.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::sx {

constexpr const char* UNECC_TABLE_HEADER = "Die    UNECC    ECC";
constexpr const char* UNECC_TABLE_END = "UNECC total count";
constexpr std::size_t S4_UNECC_WORDS = 256;
constexpr std::uint32_t S4_UNECC_MAX_DIES = 128;

// A table text or word table the tool cannot read.
class unecc_table_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table between the header line (plus one ruler line) and the total line.
Value unecc_from_text(const std::string& text);
// The first 2 × dies words.
Value unecc_from_words(const std::vector<std::uint64_t>& words, std::uint32_t dies);

}  // namespace ondrel::sx
