#include "cli/terminal_progress.h"

#include <algorithm>

namespace ondrel::cli {

namespace {

constexpr int BAR_WIDTH = 20;

std::string bar(int percent)
{
    const int filled = std::clamp(percent, 0, 100) * BAR_WIDTH / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.') + "]";
}

}  // namespace

TerminalProgress::~TerminalProgress()
{
    if (drawn_) {
        out_ << '\n' << std::flush;
    }
}

void TerminalProgress::set(const std::string& drive, int percent)
{
    auto& shown = percents_[drive];
    if (drawn_ && shown == percent) {
        return;
    }
    shown = percent;
    draw();
}

void TerminalProgress::message(std::ostream& stream, const std::string& line)
{
    if (enabled_ && drawn_) {
        out_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }
    stream << line << '\n' << std::flush;
    if (enabled_ && !percents_.empty()) {
        draw();
    }
}

void TerminalProgress::draw()
{
    if (!enabled_) {
        return;
    }
    out_ << "\r\033[K";
    for (const auto& [drive, percent] : percents_) {
        out_ << drive << ' ' << bar(percent) << ' ' << percent << "%  ";
    }
    out_ << std::flush;
    drawn_ = true;
}

}  // namespace ondrel::cli
