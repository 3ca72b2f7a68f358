// The drive progress on a terminal: what a pseudo-terminal of a given size receives, replayed on
// a small model of a screen that fails on any row that would wrap.
#include "cli_bay.h"

#include "cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel;

namespace {

// A pseudo-terminal of a given size. Everything written to the terminal side is read on the other
// side as it comes, so that no write waits for a reader; it is answered once the terminal is closed.
class PseudoTerminal {
public:
    PseudoTerminal(unsigned short columns, unsigned short rows)
    {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        if (openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        }
        reader_ = std::thread([this] { read_until_closed(); });
    }
    ~PseudoTerminal()
    {
        close_terminal();
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int terminal() const { return terminal_; }

    void resize(unsigned short columns, unsigned short rows)
    {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ASSERT_EQ(ioctl(terminal_, TIOCSWINSZ, &size), 0) << std::strerror(errno);
    }

    // What the screen receives exactly as written ("\n" not turned into "\r\n").
    void keep_newlines()
    {
        termios settings{};
        ASSERT_EQ(tcgetattr(terminal_, &settings), 0);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &settings), 0);
    }

    std::string close_and_read()
    {
        close_terminal();
        return received_;
    }

private:
    void read_until_closed()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count > 0) {
                received_.append(buffer, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // EIO: the terminal side is closed and everything is read
            }
        }
    }

    void close_terminal()
    {
        if (terminal_ >= 0) {
            ::close(terminal_);
            terminal_ = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }

    int master_ = -1;
    int terminal_ = -1;
    std::string received_;
    std::thread reader_;
};

// An ostream onto a file descriptor, unbuffered; counts what it wrote.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    std::size_t written() const { return written_; }

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        const char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t wrote = ::write(fd_, text + done, static_cast<std::size_t>(count - done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                break;
            }
            done += wrote;
        }
        written_ += static_cast<std::size_t>(done);
        return done;
    }

private:
    int fd_;
    std::size_t written_ = 0;
};

// The screen of a terminal that knows printable characters, "\r", "\n", and the escape sequences
// erase-line "\033[K", erase-below "\033[J" and cursor-up "\033[<n>A". A character in the last
// column, which makes a terminal wrap, and anything else are failures.
class Screen {
public:
    Screen(int columns, int rows) : columns_(columns), lines_(static_cast<std::size_t>(rows)) {}

    // The cursor starts on the last row, below a full screen of earlier lines.
    void fill_with_earlier_lines(const std::string& line)
    {
        for (auto& screen_line : lines_) {
            screen_line = line;
        }
        row_ = lines_.size() - 1;
        feed("\r\n");
    }

    void feed(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const char byte = bytes[at];
            if (byte == '\033') {
                at = escape_sequence(bytes, at);
            } else if (byte == '\r') {
                column_ = 0;
            } else if (byte == '\n') {
                line_feed();
            } else if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F) {
                put(byte);
            } else {
                failures.push_back("control character " + std::to_string(static_cast<int>(byte)));
            }
        }
    }

    // A narrower window: the lines are cut at its edge.
    void narrow_to(int columns)
    {
        columns_ = columns;
        for (auto& line : lines_) {
            line.resize(std::min(line.size(), static_cast<std::size_t>(columns)));
        }
        column_ = std::min(column_, static_cast<std::size_t>(columns - 1));
    }

    // Every line that ever showed, scrolled off the top or on the screen, trailing blanks cut.
    std::vector<std::string> all_lines() const
    {
        std::vector<std::string> all = scrolled_off_;
        all.insert(all.end(), lines_.begin(), lines_.end());
        for (auto& line : all) {
            line.erase(line.find_last_not_of(' ') + 1);
        }
        return all;
    }

    std::vector<std::string> failures;

private:
    std::size_t escape_sequence(const std::string& bytes, std::size_t at)
    {
        std::size_t end = at + 1;
        if (end >= bytes.size() || bytes[end] != '[') {
            failures.push_back("escape without '['");
            return end;
        }
        std::string count;
        for (++end; end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])); ++end) {
            count += bytes[end];
        }
        const char command = end < bytes.size() ? bytes[end] : '\0';
        if (command == 'K' && count.empty()) {
            lines_[row_].resize(std::min(lines_[row_].size(), column_));
        } else if (command == 'J' && count.empty()) {
            lines_[row_].resize(std::min(lines_[row_].size(), column_));
            std::fill(lines_.begin() + static_cast<std::ptrdiff_t>(row_) + 1, lines_.end(), std::string());
        } else if (command == 'A') {
            row_ -= std::min(row_, count.empty() ? std::size_t{1} : std::stoul(count));
        } else {
            failures.push_back("unknown escape sequence " + bytes.substr(at + 1, end - at));
        }
        return end;
    }

    void line_feed()
    {
        if (row_ + 1 < lines_.size()) {
            ++row_;
            return;
        }
        scrolled_off_.push_back(lines_.front());
        lines_.erase(lines_.begin());
        lines_.emplace_back();
    }

    void put(char byte)
    {
        if (column_ + 1 >= static_cast<std::size_t>(columns_)) {
            failures.push_back("wrap in row " + std::to_string(row_) + ": " + lines_[row_]);
            return;
        }
        std::string& line = lines_[row_];
        line.resize(std::max(line.size(), column_ + 1), ' ');
        line[column_++] = byte;
    }

    int columns_;
    std::vector<std::string> lines_;
    std::vector<std::string> scrolled_off_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
};

const std::string EARLIER_LINE = "$ ondrel-cli analyze --all";
const std::string MESSAGE = "a message";  // short enough for every screen
constexpr int DRIVES = 9;
constexpr int FINAL_PERCENTS[DRIVES] = {100, 0, 7, 45, 99, 12, 60, 33, 81};

// Long names, each told apart by its first characters and in the order of the index.
std::string drive_name(int index)
{
    return "DRIVE" + std::to_string(index) + "-" + std::string(60, static_cast<char>('a' + index)) + "-SERIAL";
}

std::string drive_prefix(int index)
{
    return "DRIVE" + std::to_string(index) + "-";
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Nine drives from 0%, then at half their final percent, a message, then at their final percent.
void draw_nine_drives(cli::TerminalProgress& progress, std::ostream& terminal)
{
    for (int index = 0; index < DRIVES; ++index) {
        progress.set(drive_name(index), 0);
    }
    for (int index = 0; index < DRIVES; ++index) {
        progress.set(drive_name(index), FINAL_PERCENTS[index] / 2);
    }
    progress.message(terminal, MESSAGE);
    for (int index = 0; index < DRIVES; ++index) {
        progress.set(drive_name(index), FINAL_PERCENTS[index]);
    }
}

// What the screen holds at the end: the earlier lines, the message once, then the first drives'
// rows with their final percents and, when they do not all fit, one row for the others. Nothing
// else, no row twice: a row that was not redrawn in place would show again.
void expect_final_screen(const Screen& screen, int screen_rows)
{
    if (!screen.failures.empty()) {
        ADD_FAILURE() << screen.failures.size() << " faults on the screen, the first: " << screen.failures.front();
    }
    const std::vector<std::string> lines = screen.all_lines();
    const int fitting = screen_rows - 1 >= DRIVES ? DRIVES : screen_rows - 2;
    std::map<std::string, int> seen;
    for (const std::string& line : lines) {
        if (line.empty() || line == EARLIER_LINE) {
            continue;
        }
        if (line == MESSAGE || starts_with(line, "... and ")) {
            ++seen[line];
            continue;
        }
        const int index = line.size() > 5 ? line[5] - '0' : -1;
        ASSERT_TRUE(index >= 0 && index < fitting && starts_with(line, drive_prefix(index))) << "stray line: " << line;
        EXPECT_TRUE(ends_with(line, " " + std::to_string(FINAL_PERCENTS[index]) + "%")) << line;
        ++seen[drive_prefix(index)];
    }
    std::map<std::string, int> expected = {{MESSAGE, 1}};
    for (int index = 0; index < fitting; ++index) {
        expected[drive_prefix(index)] = 1;
    }
    if (fitting < DRIVES) {
        int sum = 0;
        for (int index = fitting; index < DRIVES; ++index) {
            sum += FINAL_PERCENTS[index];
        }
        const int average = sum / (DRIVES - fitting);
        expected["... and " + std::to_string(DRIVES - fitting) + " more drives, " + std::to_string(average) +
                 "% on average"] = 1;
    }
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(lines);
}

}  // namespace

struct ScreenCase {
    const char* what;              // the case's name
    unsigned short columns, rows;  // as the terminal tells them
    int screen_columns, screen_rows;
};

void PrintTo(const ScreenCase& screen_case, std::ostream* out)
{
    *out << screen_case.what;
}

class ProgressOnAScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ProgressOnAScreen, RowsNeverWrapAndAreRedrawnInPlace)
{
    const ScreenCase& screen_case = GetParam();
    PseudoTerminal pty(screen_case.columns, screen_case.rows);
    {
        DescriptorBuffer buffer(pty.terminal());
        std::ostream terminal(&buffer);
        cli::TerminalProgress progress(terminal, pty.terminal());
        draw_nine_drives(progress, terminal);
    }
    Screen screen(screen_case.screen_columns, screen_case.screen_rows);
    screen.fill_with_earlier_lines(EARLIER_LINE);
    screen.feed(pty.close_and_read());
    expect_final_screen(screen, screen_case.screen_rows);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalSizes, ProgressOnAScreen,
    ::testing::Values(ScreenCase{"Columns80", 80, 24, 80, 24}, ScreenCase{"MoreDrivesThanRows", 80, 6, 80, 6},
                      ScreenCase{"NarrowestBarAndCutNames", 40, 24, 40, 24},
                      ScreenCase{"TooNarrowForABar", 16, 24, 16, 24}, ScreenCase{"NoSizeToldIs80x24", 0, 0, 80, 24}),
    [](const ::testing::TestParamInfo<ScreenCase>& param) { return std::string(param.param.what); });

TEST(TerminalProgress, AResizedWindowIsHonouredAtTheNextDraw)
{
    PseudoTerminal pty(80, 24);
    pty.keep_newlines();
    std::size_t before_resize = 0;
    {
        DescriptorBuffer buffer(pty.terminal());
        std::ostream terminal(&buffer);
        cli::TerminalProgress progress(terminal, pty.terminal());
        for (int index = 0; index < DRIVES; ++index) {
            progress.set(drive_name(index), 0);
        }
        before_resize = buffer.written();
        pty.resize(40, 24);
        draw_nine_drives(progress, terminal);
    }
    const std::string received = pty.close_and_read();
    ASSERT_GE(received.size(), before_resize);
    Screen screen(80, 24);
    screen.fill_with_earlier_lines(EARLIER_LINE);
    screen.feed(received.substr(0, before_resize));
    screen.narrow_to(40);
    screen.feed(received.substr(before_resize));
    expect_final_screen(screen, 24);
}

TEST(TerminalProgress, WithoutATerminalOnlyTheMessagesAreWritten)
{
    std::ostringstream rows, messages;
    {
        cli::TerminalProgress progress(rows, cli::NO_TERMINAL);
        progress.set("P4CLI001", 10);
        progress.message(messages, MESSAGE);
        progress.set("P4CLI001", 100);
    }
    EXPECT_EQ(rows.str(), "");
    EXPECT_EQ(messages.str(), MESSAGE + "\n");
}

// The drive commands draw their progress on stderr when it is a terminal, unless --quiet.
class ProgressOfDriveCommands : public CliBayTest {
protected:
    void SetUp() override
    {
        CliBayTest::SetUp();
        add_vt(emulator::VtProject::p3, emulator::VtMode::user, "P3CLI001");
        add_vt(emulator::VtProject::p4, emulator::VtMode::user, "P4CLI001");
    }

    // Runs a command with stderr on a terminal (its rows are kept in err all the same).
    CliResult cli_on_terminal(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"--workdir", root.string()});
        PseudoTerminal pty(80, 24);
        std::ostringstream out, err;
        cli::CliStreams streams{out, err};
        streams.err_terminal_fd = pty.terminal();
        CliResult result;
        result.status = cli::run_cli(args, streams);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};

TEST_F(ProgressOfDriveCommands, ProgressIsDrawnOnStderrUnlessQuiet)
{
    const std::string journal = (root / "journal.txt").string();
    struct Case {
        std::vector<std::string> args;
        bool drawn;
    };
    const Case cases[] = {
        {{"analyze", "--all"}, true},
        {{"analyze", "--json", "--all"}, true},
        {{"analyze", "--quiet", "--all"}, false},
        {{"-q", "analyze", "--json", "P4CLI001"}, false},
        {{"jfs", "--out", journal, "P4CLI001"}, true},
        {{"jfs", "-q", "--out", journal, "P4CLI001"}, false},
    };
    for (const Case& run : cases) {
        const std::string command = ::testing::PrintToString(run.args);
        const CliResult result = cli_on_terminal(run.args);
        ASSERT_EQ(result.status, 0) << command << result.err;
        EXPECT_EQ(result.err.find("\033[K") != std::string::npos, run.drawn) << command << result.err;
        EXPECT_EQ(result.out.find('\033'), std::string::npos) << command << result.out;
    }
}
