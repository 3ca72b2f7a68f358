#pragma once
// The short summary an analysis shows: program/erase count and grown bad blocks, the fatal-error
// flag and flash ID, and the standard SMART values, as text lines; and how each line is cut into
// the cells of the 2- or 5-column summary table.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

struct AnalysisSummary {
    std::string text;        // lines, each ending in a line feed
    bool ata_smart = false;  // the SMART values are ATA attributes: the table needs 5 columns
};

// A summary that cannot be built: an answer that is not a record, a missing entry, a short flash ID.
class summary_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds the summary from the analysis record's "info", "smart" and "panic" answers.
AnalysisSummary build_summary(const nlohmann::ordered_json& analysis);

struct SummaryCell {
    std::string text;
    int column = 0;
    int span = 1;
};

// The cells of one summary line in a table of `columns` (2 or 5) columns.
std::vector<SummaryCell> summary_cells(const std::string& line, int columns);

// The lines of a summary text (a final line feed ends the last line rather than starting one).
std::vector<std::string> summary_lines(const std::string& text);

}  // namespace ondrel
