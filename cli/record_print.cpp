/*
 * Writes a JSON value as indented text by recursion: print_readable chooses between a plain line,
 * a table, a dash list and "key: value" lines. Strings and keys go through terminal_text before
 * they reach the stream, and the widths of a table are measured on that escaped text. is_table has
 * to accept a list before print_table sees it, since the columns are matched by position alone.
 */
#include "cli/record_print.h"

#include "cli/terminal_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// Counted in bytes of the escaped text, as are all the widths below.
constexpr std::size_t MAX_COLUMN_WIDTH = 40;

// Strings are shown without quotes and null as "-"; numbers and booleans keep their JSON spelling.
std::string scalar_text(const Json& value)
{
    if (value.is_string()) {
        return terminal_text(value.get_ref<const std::string&>());
    }
    if (value.is_null()) {
        return "-";
    }
    return value.dump();
}

bool is_scalar(const Json& value)
{
    return !value.is_object() && !value.is_array();
}

// A list of objects with the same keys and scalar values only.
bool is_table(const Json& list)
{
    if (!list.is_array() || list.empty() || !list.front().is_object() || list.front().empty()) {
        return false;
    }
    const Json& first = list.front();
    // Keys are compared position by position, so rows with the same keys in another order make no
    // table. A single row that differs sends the whole list to the dash form.
    return std::all_of(list.begin(), list.end(), [&first](const Json& row) {
        if (!row.is_object() || row.size() != first.size()) {
            return false;
        }
        auto key = first.begin();
        for (auto cell = row.begin(); cell != row.end(); ++cell, ++key) {
            if (cell.key() != key.key() || !is_scalar(cell.value())) {
                return false;
            }
        }
        return true;
    });
}

// width must be at least 3, since the subtraction is unsigned. With a width of 40, a text of 45
// bytes keeps its first 37 and gets "...", 40 in all.
std::string cut(const std::string& text, std::size_t width)
{
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

// Takes two passes over the rows, because each width depends on every cell of its column. The list
// must have passed is_table: its first row gives the headers and sets the number of columns.
void print_table(std::ostream& out, const Json& list, int indent)
{
    std::vector<std::string> headers;
    for (auto cell = list.front().begin(); cell != list.front().end(); ++cell) {
        headers.push_back(terminal_text(cell.key()));
    }
    std::vector<std::size_t> widths;
    for (const std::string& header : headers) {
        widths.push_back(std::min(header.size(), MAX_COLUMN_WIDTH));
    }
    for (const Json& row : list) {
        std::size_t column = 0;
        for (const auto& cell : row) {
            widths[column] = std::max(widths[column], std::min(scalar_text(cell).size(), MAX_COLUMN_WIDTH));
            ++column;
        }
    }
    const auto print_row = [&](const std::vector<std::string>& cells) {
        out << std::string(static_cast<std::size_t>(indent), ' ');
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string text = cut(cells[column], MAX_COLUMN_WIDTH);
            out << text;
            if (column + 1 < cells.size()) {
                // The difference cannot go below zero: widths were taken from these same texts
                // under the same cap. In a column 10 wide, "raw" is followed by 7 + 2 spaces. The
                // last column gets no padding.
                out << std::string(widths[column] - text.size() + 2, ' ');
            }
        }
        out << '\n';
    };
    print_row(headers);
    for (const Json& row : list) {
        std::vector<std::string> cells;
        for (const auto& cell : row) {
            cells.push_back(scalar_text(cell));
        }
        print_row(cells);
    }
}

}  // namespace

void print_readable(std::ostream& out, const Json& value, int indent)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    if (is_scalar(value)) {
        out << pad << scalar_text(value) << '\n';
        return;
    }
    // Has to come before the general array case, which would print such a list item by item.
    if (is_table(value)) {
        print_table(out, value, indent);
        return;
    }
    if (value.is_array()) {
        for (const Json& item : value) {
            if (is_scalar(item)) {
                out << pad << "- " << scalar_text(item) << '\n';
            } else {
                out << pad << "-\n";
                print_readable(out, item, indent + 2);
            }
        }
        return;
    }
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        if (is_scalar(entry.value())) {
            out << pad << terminal_text(entry.key()) << ": " << scalar_text(entry.value()) << '\n';
        } else if (entry.value().empty()) {
            // An empty container is written on the key's own line, as the recursive call would
            // print nothing for it.
            out << pad << terminal_text(entry.key()) << ": " << (entry.value().is_array() ? "[]" : "{}") << '\n';
        } else {
            out << pad << terminal_text(entry.key()) << ":\n";
            print_readable(out, entry.value(), indent + 2);
        }
    }
}

}  // namespace ondrel::cli
