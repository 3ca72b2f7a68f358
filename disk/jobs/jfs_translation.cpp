#include "disk/jobs/jfs_translation.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <fstream>
#include <vector>

namespace ondrel {

namespace {
constexpr std::size_t BATCH_LINES = 1000;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Any number of hexadecimal digits as decimal text.
std::string hex_to_decimal(const std::string& hex)
{
    std::vector<int> decimal{0};  // little-endian decimal digits
    for (char c : hex) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            throw translation_error("invalid literal for int() with base 16: '" + hex + "'");
        }
        int carry = digit;
        for (auto& d : decimal) {
            const int value = d * 16 + carry;
            d = value % 10;
            carry = value / 10;
        }
        while (carry > 0) {
            decimal.push_back(carry % 10);
            carry /= 10;
        }
    }
    std::string text;
    for (auto d = decimal.rbegin(); d != decimal.rend(); ++d) {
        text.push_back(static_cast<char>('0' + *d));
    }
    return text;
}

const QRegularExpression& time_field()
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\d\\:(\\w+)h\\]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Reads a file line by line with the line ends of split_lines, holding one buffer and one line.
class LineReader {
public:
    explicit LineReader(const std::filesystem::path& path) : input_(path, std::ios::binary), buffer_(BUFFER_SIZE)
    {
        if (!input_) {
            throw std::runtime_error("cannot read " + path.string());
        }
    }

    // The next line, its line end as "\n" (the last line may have none); false at the end.
    bool next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (position_ == filled_ && !refill()) {
                return !line.empty();
            }
            if (after_cr_) {
                after_cr_ = false;
                if (buffer_[position_] == '\n') {
                    ++position_;
                    continue;
                }
            }
            const char* begin = buffer_.data() + position_;
            const char* end = buffer_.data() + filled_;
            const char* stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
            line.append(begin, stop);
            position_ = static_cast<std::size_t>(stop - buffer_.data());
            if (stop != end) {
                after_cr_ = *stop == '\r';
                ++position_;
                line.push_back('\n');
                return true;
            }
        }
    }

private:
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;

    bool refill()
    {
        input_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        filled_ = static_cast<std::size_t>(input_.gcount());
        position_ = 0;
        if (filled_ == 0 && input_.bad()) {
            throw std::runtime_error("cannot read the journal log");
        }
        return filled_ > 0;
    }

    std::ifstream input_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool after_cr_ = false;
};

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}
}  // namespace

std::string translate_line(const std::string& line)
{
    const QRegularExpressionMatch match = time_field().match(QString::fromStdString(line));
    if (!match.hasMatch()) {
        return line;
    }
    const std::string word = match.captured(1).toStdString();
    std::string translated = line;
    replace_all(translated, word + "h", hex_to_decimal(word));
    return translated;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            line.push_back('\n');
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string translate_text(const std::string& text)
{
    std::string translated;
    for (const auto& line : split_lines(text)) {
        translated += translate_line(line);
    }
    return translated;
}

void file_stitching(const std::filesystem::path& raw, const std::filesystem::path& translated,
                    const std::function<void(int)>& progress)
{
    std::size_t total = 0;
    std::string line;
    for (LineReader counter(raw); counter.next(line);) {
        ++total;
    }
    if (total == 0) {
        return;
    }
    std::ofstream output(translated, std::ios::binary | std::ios::app);
    std::string batch;
    std::size_t done = 0;
    for (LineReader reader(raw); done < total && reader.next(line);) {
        batch += translate_line(line);
        ++done;
        if (done % BATCH_LINES == 0 || done == total) {
            output << batch;
            output.flush();
            if (!output) {
                throw std::runtime_error("cannot write " + translated.string());
            }
            batch.clear();
            progress(static_cast<int>(done * 10 / total + 90));
        }
    }
}

}  // namespace ondrel
