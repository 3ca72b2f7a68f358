#include "disk/projects/nvme_family/vt_user_commands.h"

#include "disk/errors.h"
#include "utils/utf8.h"
#include "disk/standard/text_decoding.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ondrel::vt {

namespace {

struct IdentityField {
    const char* target;
    std::size_t length;
    int sub;
};

constexpr std::array<IdentityField, 3> IDENTITY_FIELDS{{
    {"serial number", 20, 2},
    {"model name", 40, 1},
    {"product version", 8, 0},
}};

constexpr std::size_t HEALTH_GRADE_OFFSET = 4;

std::size_t character_count(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); ++count) {
        position += decode_utf8(text, position).length;
    }
    return count;
}

}  // namespace

IdentityWrite identity_write(const std::string& target, const std::string& text)
{
    const auto field = std::find_if(IDENTITY_FIELDS.begin(), IDENTITY_FIELDS.end(),
                                    [&](const IdentityField& f) { return target == f.target; });
    if (field == IDENTITY_FIELDS.end()) {
        throw report_tool_error("invaild parameter");
    }
    std::string padded = text;
    const std::size_t characters = character_count(text);
    if (characters < field->length) {
        padded.append(field->length - characters, ' ');
    }
    if (padded.size() > VT_PAGE) {
        throw std::length_error("the " + target + " does not fit the 4096-byte identity buffer");
    }
    IdentityWrite write{field->sub, Bytes(VT_PAGE, 0)};
    std::copy(padded.begin(), padded.end(), write.buffer.begin());
    return write;
}

std::vector<DeleteCommand> delete_file_commands(const std::string& name, bool p4)
{
    if (p4) {
        if (name == "*") {
            return {{8, false}, {52, false}, {53, false}};
        }
        if (name == "firmwares") {
            return {{8, false}};
        }
        if (name == "firmwares keep bb") {
            return {{8, false}, {53, false}};
        }
        if (name == "firmwares keep pec") {
            return {{8, false}, {52, false}};
        }
        return {};
    }
    if (name == "*") {
        return {{8, false}, {13, false}};
    }
    if (name == "firmwares") {
        return {{0, false}, {1, false}, {20, true}};
    }
    if (name == "user") {
        return {{0, false}};
    }
    return {};
}

std::string health_text(const Bytes& answer)
{
    static const std::array<const char*, 3> grades{"good", "warning", "bad"};
    const std::uint8_t grade = answer.size() > HEALTH_GRADE_OFFSET ? answer[HEALTH_GRADE_OFFSET] : 0;
    return grade < grades.size() ? grades[grade] : "Unknown";
}

std::pair<bool, std::string> console_log_piece(const CONSOLE_LOG& log)
{
    const bool finished = log.bufferSize == 0 || log.bufferSize == CONSOLE_LOG_END_MARK;
    const char* end = std::find(log.buffer, log.buffer + sizeof log.buffer, '\0');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(log.buffer);
    return {finished, decode_utf8_dropping(bytes, static_cast<std::size_t>(end - log.buffer))};
}

}  // namespace ondrel::vt
