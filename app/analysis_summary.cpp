/*
 * Turns the stored job answers of an analysis into a short text, and cuts that text into table
 * cells. build_summary parses the answers into records and writes the lines; the caller then
 * splits them with summary_lines and passes them one at a time to summary_cells. The cutting
 * recognises lines by their wording, such as "Grown" or "Flash ID", so a change to the text in the
 * first half must be matched in the second. Unusable input is reported as summary_error.
 */
#include "app/analysis_summary.h"

#include "disk/record/parse.h"
#include "disk/record/render.h"

#include <cstdio>
#include <sstream>

namespace ondrel {

namespace {

// A missing answer and one that does not parse both end as summary_error, with the job's name in
// the message, so callers have one type to catch.
Record answer_record(const nlohmann::ordered_json& analysis, const char* job)
{
    const auto answer = analysis.find(job);
    if (answer == analysis.end() || !answer->is_object() || !answer->contains("info") ||
        !(*answer)["info"].is_string()) {
        throw summary_error(std::string("the analysis holds no \"") + job + "\" answer");
    }
    try {
        return parse_record((*answer)["info"].get_ref<const std::string&>());
    } catch (const std::exception& error) {
        throw summary_error(std::string("the \"") + job + "\" answer is not a record: " + error.what());
    }
}

// The reference comes from the record's own find, so keep the record alive while using it; do not
// pass a temporary.
const Value& entry(const Record& record, const char* key, const char* job)
{
    const Value* found = record.find(key);
    if (!found) {
        throw summary_error(std::string("the \"") + job + "\" answer has no \"" + key + "\"");
    }
    return *found;
}

// None, false, zero and anything of length 0 count as empty. A big integer counts as filled and is
// tested before as_int is called.
bool is_empty(const Value& value)
{
    return value.is_none() ||
           ((value.is_record() || value.is_sequence() || value.is_text() || value.is_bytes()) && value.size() == 0) ||
           (value.is_bool() && !value.as_bool()) || (value.is_int() && !value.is_big_int() && value.as_int() == 0);
}

// A value as a summary shows it: texts as they are, everything else as its record text.
std::string shown(const Value& value)
{
    return value.is_text() ? value.as_text() : render_record_text(value);
}

// Pads but does not cut: a text of the full width or longer is returned whole and pushes the rest
// of its line to the right.
std::string left_aligned(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// `digits` is a minimum, filled with zeros: 10 with 2 digits gives "0A", 300 with 12 gives
// "00000000012C". A 64-bit value needs at most 16 digits, so the buffer holds it.
std::string hex_number(const Value& value, int digits, const char* what)
{
    if (!value.is_int() || value.is_big_int() || value.as_int() < 0) {
        throw summary_error(std::string("the ") + what + " is not a whole number: " + render_record_text(value));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value.as_int()));
    return text;
}

// Only `text` is folded, so `lower` must already be in lower case.
bool equals_ignoring_case(const std::string& text, const std::string& lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    }
    return true;
}

std::string fatal_error_line(const nlohmann::ordered_json& analysis, const Record& information)
{
    // The panic answer is optional: without a readable one the line keeps "no". The flash ID below
    // is required, and its errors reach the caller.
    std::string panic = "no";
    try {
        const Record record = answer_record(analysis, "panic");
        const Value* value = record.find("panic");
        if (value && !is_empty(*value))
            panic = "yes";
    } catch (const summary_error&) {
    }
    const Value& flash_id = entry(information, "flash id", "info");
    if (!flash_id.is_sequence() || flash_id.size() < 5) {
        throw summary_error("the flash ID has fewer than five values: " + render_record_text(flash_id));
    }
    // Only the first five ID values are shown; 152 and 60 at the start read "98 3C".
    std::string line = "Fatal Error: " + left_aligned(panic, 26) + "Flash ID:";
    for (std::size_t i = 0; i < 5; ++i)
        line += " " + hex_number(flash_id.item(i), 2, "flash ID");
    return line + "\n";
}

std::string ata_smart_line(const RecordEntry& attribute)
{
    const Value& values = attribute.value;
    if (!values.is_record() || attribute.key.is_text()) {
        throw summary_error("an ATA SMART attribute is not a numbered record");
    }
    const Record& record = values.as_record();
    // The first four fields must stay free of inner spaces, as the five-column table splits this
    // line at white space. The description comes last because it may hold several words.
    return hex_number(Value(attribute.key.as_int()), 2, "attribute number") + "    " +
           left_aligned(shown(entry(record, "nominal", "smart")), 3) + "       " +
           left_aligned(shown(entry(record, "worst", "smart")), 3) + "    0x" +
           hex_number(entry(record, "raw", "smart"), 12, "raw value") + "  " + shown(entry(record, "desc", "smart")) +
           "\n";
}

}  // namespace

AnalysisSummary build_summary(const nlohmann::ordered_json& analysis)
{
    const Record smart = answer_record(analysis, "smart");
    Value pec("unknown");
    Value bbt(0);
    const Value* internal = smart.find("internal smart");
    // Without internal values the defaults above are shown. Once that record has entries, both
    // counts must be in it, or entry() throws.
    if (internal && internal->is_record() && !internal->as_record().empty()) {
        pec = entry(internal->as_record(), "Average PEC", "smart");
        bbt = entry(internal->as_record(), "Grown bad block count", "smart");
    }

    const Record information = answer_record(analysis, "info");
    const Value& firmware_name = entry(information, "firmware name", "info");
    AnalysisSummary summary;
    summary.text = "P/E Count: " + left_aligned(shown(pec), 27) + " Grown Bad Block Count: " + shown(bbt) + "\n";
    // For firmware named "p4", in either case, the line is left out, so neither a flash ID nor a
    // panic answer is needed.
    if (!(firmware_name.is_text() && equals_ignoring_case(firmware_name.as_text(), "p4"))) {
        summary.text += fatal_error_line(analysis, information);
    }

    const Value* type = smart.find("type");
    const Value* standard = smart.find("standard smart");
    if (standard && !is_empty(*standard)) {
        if (!standard->is_record())
            throw summary_error("the standard SMART values are not a record");
        summary.text += "\nS.M.A.R.T Information:\n";
        // Only the exact text "NVME" selects the plain name and value lines. Any other type, or
        // none, is read as numbered ATA attributes.
        if (type && type->is_text() && type->as_text() == "NVME") {
            for (const RecordEntry& value : standard->as_record()) {
                summary.text +=
                    shown(Value(value.key.is_text() ? Value(value.key.as_text()) : Value(value.key.as_int()))) +
                    ":   " + shown(value.value) + "\n";
            }
        } else {
            summary.ata_smart = true;
            // Five words, so that the heading fills the same five cells as the attribute lines
            // below it.
            summary.text += "ID    Norminal  Worst  RawData         Description\n";
            for (const RecordEntry& attribute : standard->as_record())
                summary.text += ata_smart_line(attribute);
        }
    }
    return summary;
}

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Where a line of two halves is cut: before "Grown" or "Flash ID" on their lines, else npos.
std::size_t halves_cut(const std::string& line)
{
    // Both words must be present, so an attribute whose description merely contains "Grown" is not
    // cut in half.
    if (line.find("P/E Count") != std::string::npos && line.find("Grown") != std::string::npos) {
        return line.find("Grown");
    }
    if (line.find("Fatal Error") != std::string::npos && line.find("Flash ID") != std::string::npos) {
        return line.find("Flash ID");
    }
    return std::string::npos;
}

std::vector<std::string> pieces(const std::string& line)
{
    std::vector<std::string> found;
    std::istringstream words(line);
    for (std::string word; words >> word;)
        found.push_back(word);
    return found;
}

std::vector<SummaryCell> two_column_cells(const std::string& line)
{
    if (line.find(':') == std::string::npos)
        return {{trimmed(line), 0, 2}};
    // The colon stays with the second cell: "Temperature:   40" becomes "Temperature" and ":
    // 40". On a line of two halves the cut wins over the first colon, which belongs to the left
    // half.
    std::size_t cut = halves_cut(line);
    if (cut == std::string::npos)
        cut = line.find(':');
    return {{trimmed(line.substr(0, cut)), 0, 1}, {trimmed(line.substr(cut)), 1, 1}};
}

std::vector<SummaryCell> five_column_cells(const std::string& line)
{
    const std::size_t cut = halves_cut(line);
    if (cut != std::string::npos) {
        // The left half spans columns 0 to 2 and the right half goes to column 4; column 3 gets no
        // cell.
        return {{trimmed(line.substr(0, cut)), 0, 3}, {trimmed(line.substr(cut)), 4, 1}};
    }
    const std::vector<std::string> words = pieces(line);
    if (words.size() < 5)
        return {{trimmed(line), 0, 5}};
    std::vector<SummaryCell> cells;
    for (int column = 0; column < 4; ++column)
        cells.push_back({words[static_cast<std::size_t>(column)], column, 1});
    // Words from the fifth on are joined again with single spaces, which restores a description of
    // several words as one cell.
    std::string rest = words[4];
    for (std::size_t i = 5; i < words.size(); ++i)
        rest += " " + words[i];
    cells.push_back({rest, 4, 1});
    return cells;
}

}  // namespace

std::vector<SummaryCell> summary_cells(const std::string& line, int columns)
{
    return columns == 5 ? five_column_cells(line) : two_column_cells(line);
}

std::vector<std::string> summary_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace ondrel
