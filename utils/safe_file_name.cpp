#include "utils/safe_file_name.h"

namespace ondrel {

namespace {

constexpr char replacement = '_';

bool changes_path(char character)
{
    return character == '/' || character == '\0';
}

}  // namespace

std::string safe_file_name(std::string name)
{
    if (name.empty()) {
        return std::string(1, replacement);
    }
    if (name == "." || name == "..") {
        return std::string(name.size(), replacement);
    }
    for (char& character : name) {
        if (changes_path(character)) {
            character = replacement;
        }
    }
    return name;
}

}  // namespace ondrel
