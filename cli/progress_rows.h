#pragma once
// The rows of the drive progress, fitted to a terminal: one row per drive, none reaching the
// last column (so the terminal never wraps one), and no more rows than the screen can keep.

#include <map>
#include <string>
#include <vector>

namespace ondrel::cli {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal on fd as it is now; 80x24 when it does not say (a size of 0 or an fd
// that answers no size).
TerminalSize terminal_size(int fd);

// One row per drive ("<drive> [####......]  45%"), in the order of the drives' names. The bar
// shrinks first, then names are cut with "...". When the drives do not fit in the screen's rows
// less one, the last row sums up the drives that are left out.
std::vector<std::string> progress_rows(const std::map<std::string, int>& percents, TerminalSize size);

}  // namespace ondrel::cli
