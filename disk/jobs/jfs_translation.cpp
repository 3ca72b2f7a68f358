#include "disk/jobs/jfs_translation.h"

#include <QRegularExpression>
#include <QString>

#include <fstream>
#include <sstream>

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
    std::ifstream input(raw, std::ios::binary);
    if (!input) {
        throw std::runtime_error("cannot read " + raw.string());
    }
    std::stringstream contents;
    contents << input.rdbuf();
    const std::vector<std::string> lines = split_lines(contents.str());
    const std::size_t total = lines.size();
    std::string batch;
    for (std::size_t done = 1; done <= total; ++done) {
        batch += translate_line(lines[done - 1]);
        if (done % BATCH_LINES == 0 || done == total) {
            std::ofstream output(translated, std::ios::binary | std::ios::app);
            output << batch;
            if (!output) {
                throw std::runtime_error("cannot write " + translated.string());
            }
            batch.clear();
            progress(static_cast<int>(done * 10 / total + 90));
        }
    }
}

}  // namespace ondrel
