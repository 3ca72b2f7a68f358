#pragma once
// A progress line on the terminal: one bar per drive, redrawn in place. Drawn only when the
// output is a terminal; otherwise nothing is written, so pipes and files get results only.

#include <map>
#include <ostream>
#include <string>

namespace ondrel::cli {

class TerminalProgress {
public:
    TerminalProgress(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
    // Ends the line so that what follows starts on a line of its own.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void set(const std::string& drive, int percent);
    // Clears the line for a message, which is printed on a line of its own.
    void message(std::ostream& stream, const std::string& line);

private:
    void draw();

    std::ostream& out_;
    bool enabled_;
    bool drawn_ = false;
    std::map<std::string, int> percents_;
};

}  // namespace ondrel::cli
