#pragma once
// Text from drives and from arguments as it may reach a terminal: control characters (C0, DEL and
// the C1 controls of UTF-8, escape sequences among them) are shown escaped ("\x1b", "\u009b"), so
// that nothing a drive answers or a user typed can move the cursor, recolour or retitle the
// terminal. Everything else, UTF-8 included, stays as it is.

#include <string>
#include <string_view>

namespace ondrel::cli {

std::string terminal_text(std::string_view text);

}  // namespace ondrel::cli
