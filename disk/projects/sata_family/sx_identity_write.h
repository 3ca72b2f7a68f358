#pragma once
// The identity fields a SATA drive lets the tool rewrite, written in ATA string order.

#include "disk/record/value.h"

#include <cstddef>
#include <string>

namespace ondrel::sx {

constexpr std::size_t IDENTITY_PAGE = 512;

struct IdentityField {
    std::size_t length;
    int sub_command;
};

// The field of "serial number", "model name" or "product version"; others raise
// report_tool_error("invaild parameter").
IdentityField identity_field(const std::string& target);
// The 512-byte page: the text blank-padded to the field length, each word of the field
// byte-swapped. A longer text is kept whole; a text beyond the page raises report_tool_error.
Bytes identity_page(const IdentityField& field, const std::string& text);

}  // namespace ondrel::sx
