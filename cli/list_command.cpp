// ondrel-cli list: the scan, as the window's device tree shows it, with the devices left out.
#include "cli/terminal_text.h"
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/drive_identity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

const char* const usage_text =
    "Usage: ondrel-cli list [--json] [--demo] [--workdir DIR]\n"
    "\n"
    "Scans the bus as the window does (a PCI re-scan of the NVMe controllers, then every node\n"
    "opened in user mode and as a loader) and lists the maker's drives: node, serial number,\n"
    "group (system, user, loader), bus, project, mode, firmware and product version. Devices\n"
    "that opened in neither mode are listed after them with both reasons.\n"
    "\n";

using Row = std::vector<std::string>;

// The first row sets the number of columns, so rows must not be empty and no row may have more
// cells than the first, or widths would be indexed past its end.
void print_table(std::ostream& out, const std::vector<Row>& rows)
{
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            out << row[column];
            // The last column gets no padding, so lines end without blanks. Other cells are filled
            // to the column's width plus two: in a column 8 wide, a cell of 3 bytes is followed by
            // 8 - 3 + 2 = 7 spaces.
            if (column + 1 < row.size()) {
                out << std::string(widths[column] - row[column].size() + 2, ' ');
            }
        }
        out << '\n';
    }
}

int run_list(const DriveOptions& options, CliStreams& streams)
{
    DriveContext context(options);
    context.scan();
    const std::vector<DriveIdentity> drives = read_identities(context.all());
    const auto& left_out = context.scanned().left_out;
    if (options.json) {
        // Both arrays exist from the start, so a scan that finds nothing still prints empty
        // "drives" and "left_out" lists instead of dropping the keys.
        nlohmann::ordered_json document = {{"drives", nlohmann::ordered_json::array()},
                                           {"left_out", nlohmann::ordered_json::array()}};
        for (const DriveIdentity& drive : drives) {
            document["drives"].push_back(identity_json(drive));
        }
        for (const LeftOutDevice& device : left_out) {
            document["left_out"].push_back({{"node", device.path.toStdString()},
                                            {"user_failure", device.user_failure.toStdString()},
                                            {"loader_failure", device.loader_failure.toStdString()}});
        }
        // The text is built whole before it is written, so a dump that throws, as it does on
        // invalid UTF-8, leaves no half document in the output. Returning here also skips the
        // problem notes below.
        streams.out << document.dump(2) << '\n';
        return EXIT_OK;
    }
    if (drives.empty()) {
        streams.out << "No drive of the maker found.\n";
    } else {
        // The header guarantees print_table its first row and fixes eight columns; the cells
        // pushed below must keep the same number and order.
        std::vector<Row> rows = {{"NODE", "SERIAL", "GROUP", "BUS", "PROJECT", "MODE", "FIRMWARE", "PRODUCT VERSION"}};
        for (const DriveIdentity& drive : drives) {
            rows.push_back({drive.node, terminal_text(drive.serial), drive.group, drive.bus,
                            terminal_text(drive.project), drive.mode, terminal_text(drive.firmware),
                            terminal_text(drive.product_version)});
        }
        print_table(streams.out, rows);
    }
    // Problems go to the error stream, so a redirected table stays free of them. The drive
    // concerned still has its row above.
    for (const DriveIdentity& drive : drives) {
        if (!drive.problem.empty()) {
            streams.err << terminal_text(drive.serial) << ": " << terminal_text(drive.problem) << '\n';
        }
    }
    if (!left_out.empty()) {
        streams.out << "\nLeft out:\n";
        for (const LeftOutDevice& device : left_out) {
            streams.out << "  " << device.path.toStdString()
                        << "\n    user mode: " << terminal_text(device.user_failure.toStdString())
                        << "\n    loader:    " << terminal_text(device.loader_failure.toStdString()) << '\n';
        }
    }
    // Finding no drive, a drive with a problem and left-out devices all count as a completed scan.
    return EXIT_OK;
}

}  // namespace

CliCommand list_command()
{
    return {"list", "scan and list the maker's drives", [](const std::vector<std::string>& args, CliStreams& streams) {
                // Parsed outside the guard below, so an exception for bad arguments goes straight
                // to this function's caller.
                const DriveOptions options = parse_drive_options(args, {{}, {}, 0});
                if (options.help) {
                    streams.out << usage_text << "Options:\n" << COMMON_DRIVE_OPTIONS_HELP;
                    return EXIT_OK;
                }
                return guarded_drive_command("list", streams, options.json, [&] { return run_list(options, streams); });
            }};
}

}  // namespace ondrel::cli
