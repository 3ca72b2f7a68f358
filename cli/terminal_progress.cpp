#include "cli/terminal_progress.h"

#include "cli/progress_rows.h"

#include <vector>

namespace ondrel::cli {

namespace {

const char* const ERASE_LINE = "\033[K";
const char* const ERASE_BELOW = "\033[J";

}  // namespace

void TerminalProgress::finish()
{
    if (rows_on_screen_ != 0) {
        out_ << '\n' << std::flush;
        rows_on_screen_ = 0;
    }
    terminal_fd_ = NO_TERMINAL;
}

void TerminalProgress::set(const std::string& drive, int percent)
{
    const auto known = percents_.find(drive);
    if (known != percents_.end() && known->second == percent && rows_on_screen_ != 0) {
        return;
    }
    percents_[drive] = percent;
    draw();
}

void TerminalProgress::message(std::ostream& stream, const std::string& line)
{
    erase();
    stream << line << '\n' << std::flush;
    if (!percents_.empty()) {
        draw();
    }
}

// The cursor stays at the end of the last row between draws: no newline follows it, so the rows
// take no line more than they need.
void TerminalProgress::draw()
{
    if (!enabled()) {
        return;
    }
    const std::vector<std::string> rows = progress_rows(percents_, terminal_size(terminal_fd_));
    if (rows_on_screen_ != 0) {
        go_to_first_row();
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        out_ << (index == 0 ? "" : "\n") << '\r' << ERASE_LINE << rows[index];
    }
    if (rows.size() < rows_on_screen_) {
        out_ << ERASE_BELOW;  // a smaller screen: fewer rows than the last draw left
    }
    out_ << std::flush;
    rows_on_screen_ = rows.size();
}

void TerminalProgress::erase()
{
    if (rows_on_screen_ == 0) {
        return;
    }
    go_to_first_row();
    out_ << ERASE_BELOW << std::flush;
    rows_on_screen_ = 0;
}

void TerminalProgress::go_to_first_row()
{
    out_ << '\r';
    if (rows_on_screen_ > 1) {
        out_ << "\033[" << rows_on_screen_ - 1 << 'A';
    }
}

}  // namespace ondrel::cli
