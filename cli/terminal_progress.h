#pragma once
// The progress of the drives on the terminal: one row per drive, redrawn in place and fitted to
// the terminal's size as it is at each draw. Drawn only when given the terminal it goes to;
// otherwise nothing is written, so pipes and files get results and messages only.

#include <map>
#include <ostream>
#include <string>

namespace ondrel::cli {

// The terminal fd of a TerminalProgress that draws nothing.
inline constexpr int NO_TERMINAL = -1;

class TerminalProgress {
public:
    // out writes to the terminal on terminal_fd, which answers its size; NO_TERMINAL draws nothing.
    TerminalProgress(std::ostream& out, int terminal_fd) : out_(out), terminal_fd_(terminal_fd) {}
    ~TerminalProgress() { finish(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void set(const std::string& drive, int percent);
    // Prints the line on a line of its own above the rows (stream may be another output than the
    // rows' one), then draws the rows again below it.
    void message(std::ostream& stream, const std::string& line);
    // Takes the rows off the screen, for a question asked on it; the next set() draws them again.
    void clear() { erase(); }
    // Leaves the last rows on the screen, followed by a newline, and draws nothing more: what the
    // command prints at its end starts on a line of its own.
    void finish();

private:
    bool enabled() const { return terminal_fd_ != NO_TERMINAL; }
    void draw();
    void erase();
    void go_to_first_row();

    std::ostream& out_;
    int terminal_fd_;
    std::size_t rows_on_screen_ = 0;
    std::map<std::string, int> percents_;
};

}  // namespace ondrel::cli
