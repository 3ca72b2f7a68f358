#pragma once
// Which characters a record text shows as themselves. Non-printable are the control, format,
// surrogate, private-use and unassigned characters and the separators other than the blank;
// the classification follows the Unicode character database that Qt carries.

namespace ondrel {

bool is_printable(char32_t code_point);

}  // namespace ondrel
