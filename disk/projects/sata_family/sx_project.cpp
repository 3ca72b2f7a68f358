/*
 * Tells S4, S5 and S6 drives apart by marks in the firmware version, counted in characters, not
 * bytes, so a multi-byte character does not shift the positions.
 */
#include "disk/projects/sata_family/sx_project.h"

#include "disk/errors.h"

#include <cctype>
#include <vector>

namespace ondrel::sx {

namespace {
// The characters of a UTF-8 text, one string each.
std::vector<std::string> characters_of(const std::string& text)
{
    std::vector<std::string> characters;
    for (const char byte : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and join the character before them.
        const bool continuation = (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
        if (continuation && !characters.empty()) {
            characters.back() += byte;
        } else {
            characters.emplace_back(1, byte);
        }
    }
    return characters;
}

// The character in upper case when it is ASCII; other characters never match a generation mark.
char upper(const std::string& character)
{
    if (character.size() != 1) {
        return '\0';
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(character[0])));
}

// Needs four characters, while project_of() accepts three; the size test guards the indexing.
bool names_s5_at_two(const std::vector<std::string>& version)
{
    return version.size() >= 4 && upper(version[2]) == 'S' && upper(version[3]) == '5';
}
}  // namespace

std::string project_of(const std::string& firmware_version)
{
    const std::vector<std::string> version = characters_of(firmware_version);
    if (version.size() < 3) {
        throw report_tool_error("firmware version too short (" + firmware_version + ")");
    }
    // The mark is third from the end: "ABCG01" has 'G' there and gives S6. This test goes first,
    // so it wins over an "S5" at index 2.
    const char generation = upper(version[version.size() - 3]);
    if (generation == 'G' || generation == 'H') {
        return "S6";
    }
    if (generation == '2' || generation == '3' || names_s5_at_two(version)) {
        return "S5";
    }
    return "S4";
}

}  // namespace ondrel::sx
