#include "cli/progress_rows.h"

#include "cli/terminal_text.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>

namespace ondrel::cli {

namespace {

constexpr TerminalSize FALLBACK_SIZE{};
constexpr std::size_t WIDEST_BAR = 20;
constexpr std::size_t NARROWEST_BAR = 5;
constexpr std::size_t PERCENT_WIDTH = 4;  // "100%"
// Names are not cut shorter than this for a bar's sake: the bar goes first.
constexpr std::size_t SHORTEST_NAME = 8;
const std::string CUT_MARK = "...";

// The part of a row after the name: " [" bar "] " percent, or " " percent without a bar.
std::size_t tail_width(std::size_t bar_cells)
{
    return bar_cells == 0 ? 1 + PERCENT_WIDTH : 2 + bar_cells + 2 + PERCENT_WIDTH;
}

bool is_utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text cut to at most width characters, its end replaced by "..." when cut. Counting bytes
// never underestimates the columns of UTF-8 text, and a cut never splits a character.
std::string fitted(const std::string& text, std::size_t width)
{
    if (text.size() <= width) {
        return text;
    }
    const std::size_t mark = width >= CUT_MARK.size() + 1 ? CUT_MARK.size() : 0;
    std::size_t kept = width - mark;
    while (kept > 0 && is_utf8_continuation(text[kept])) {
        --kept;
    }
    return text.substr(0, kept) + CUT_MARK.substr(0, mark);
}

std::string padded(std::string text, std::size_t width)
{
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

int shown_percent(int percent)
{
    return std::clamp(percent, 0, 100);
}

// " [####......]", or nothing when the row has no room for a bar.
std::string bar(int percent, std::size_t cells)
{
    if (cells == 0) {
        return "";
    }
    const auto filled = static_cast<std::size_t>(shown_percent(percent)) * cells / 100;
    return " [" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
}

// Right-aligned, so that the rows' percents line up.
std::string percent_text(int percent)
{
    const std::string digits = std::to_string(shown_percent(percent)) + "%";
    return std::string(PERCENT_WIDTH - digits.size(), ' ') + digits;
}

struct Layout {
    std::size_t name_width = 0;
    std::size_t bar_cells = 0;  // 0: no bar
};

// The widest bar that leaves every name whole; else the narrowest bar and names cut to fit; on a
// terminal too narrow for that, names and percents without a bar.
Layout layout_for(std::size_t longest_name, std::size_t usable)
{
    for (std::size_t cells = WIDEST_BAR; cells >= NARROWEST_BAR; --cells) {
        if (longest_name + tail_width(cells) <= usable) {
            return {longest_name, cells};
        }
    }
    const std::size_t cut_name = std::min(longest_name, SHORTEST_NAME);
    if (cut_name + tail_width(NARROWEST_BAR) <= usable) {
        return {usable - tail_width(NARROWEST_BAR), NARROWEST_BAR};
    }
    const std::size_t tail = tail_width(0);
    return {std::min(longest_name, usable > tail ? usable - tail : 0), 0};
}

std::string summary_row(std::map<std::string, int>::const_iterator from, std::map<std::string, int>::const_iterator to)
{
    long sum = 0;
    long count = 0;
    for (auto entry = from; entry != to; ++entry, ++count) {
        sum += shown_percent(entry->second);
    }
    // Only ever drawn for two drives or more: a single one would take the summary's row itself.
    return "... and " + std::to_string(count) + " more drives, " + std::to_string(sum / count) + "% on average";
}

}  // namespace

TerminalSize terminal_size(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return FALLBACK_SIZE;
    }
    return {size.ws_col != 0 ? size.ws_col : FALLBACK_SIZE.columns,
            size.ws_row != 0 ? size.ws_row : FALLBACK_SIZE.rows};
}

std::vector<std::string> progress_rows(const std::map<std::string, int>& percents, TerminalSize size)
{
    // The last column is never written: a character there makes some terminals wrap.
    const std::size_t usable = static_cast<std::size_t>(std::max(size.columns - 1, 0));
    const std::size_t row_limit = static_cast<std::size_t>(std::max(size.rows - 1, 1));
    const std::size_t drive_rows = percents.size() <= row_limit ? percents.size() : row_limit - 1;
    const auto first_left_out = std::next(percents.begin(), static_cast<std::ptrdiff_t>(drive_rows));

    std::size_t longest_name = 0;
    for (auto entry = percents.begin(); entry != first_left_out; ++entry) {
        longest_name = std::max(longest_name, terminal_text(entry->first).size());
    }
    const Layout layout = layout_for(longest_name, usable);
    std::vector<std::string> rows;
    for (auto entry = percents.begin(); entry != first_left_out; ++entry) {
        const std::string name = padded(fitted(terminal_text(entry->first), layout.name_width), layout.name_width);
        rows.push_back(fitted(name + bar(entry->second, layout.bar_cells) + " " + percent_text(entry->second), usable));
    }
    if (first_left_out != percents.end()) {
        rows.push_back(fitted(summary_row(first_left_out, percents.end()), usable));
    }
    return rows;
}

}  // namespace ondrel::cli
