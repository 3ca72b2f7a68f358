#pragma once
// Translation of journal logs: the hexadecimal time field of a line ("[0:1Ah]") is rewritten
// in decimal, everywhere it occurs in that line.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

// A time field whose characters are not hexadecimal digits.
class translation_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line, its line end kept.
std::string translate_line(const std::string& line);

// Splits text into lines the way a text-mode reader does: "\r\n" and "\r" end lines as "\n"
// does and become "\n"; every line keeps its line end.
std::vector<std::string> split_lines(const std::string& text);

// Translates text held in memory.
std::string translate_text(const std::string& text);

// `file_stitching`: translates the raw file into the translated file, appending in batches of
// 1000 lines and reporting (lines done) × 10 ÷ N + 90 after each batch.
void file_stitching(const std::filesystem::path& raw, const std::filesystem::path& translated,
                    const std::function<void(int)>& progress);

}  // namespace ondrel
