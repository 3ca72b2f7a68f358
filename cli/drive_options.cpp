/*
 * Turns the arguments of a drive command into one DriveOptions value, or throws usage_error at the
 * first thing it cannot accept. Arguments are split at '=' and then walked once from left to
 * right: the common options are tried first, then those of the command's DriveOptionSpec, and the
 * rest become positionals. Rules that involve several options wait until the walk is over, so the
 * order of typing does not matter to them. Callers read flags and values back by their full names,
 * dashes included.
 */
#include "cli/drive_options.h"

#include "cli/cli_command.h"

namespace ondrel::cli {

const char* const COMMON_DRIVE_OPTIONS_HELP =
    "  --json, -j       print one JSON document on stdout (messages go to stderr); also\n"
    "                   --output-format json (-o json), or normal for text\n"
    "  --quiet, -q      draw no progress (results, warnings and errors are still printed)\n"
    "  --demo           work on the emulated drive bay of the demo, with its keys; the working\n"
    "                   folder is ondrel-demo-work beside the program's folder (build/ondrel-\n"
    "                   demo-work for build/release/ondrel-cli) unless --workdir says otherwise\n"
    "  --bay 24         with --demo: the large bay of 24 drives (14 NVMe behind two switches,\n"
    "                   10 SATA on an HBA) instead of the demo bench\n"
    "  --workdir DIR    work in DIR: its config/, fwb/, log/, temp/ and analyze/ folders\n"
    "  --help           show this help\n"
    "\n"
    "Exit status: 0 success, 1 a drive or job failure, 2 a usage error.\n";

// Looks up `name` with its dashes, such as "--index". An option that was not given yields nullopt,
// while "--out=" yields an empty string, so a caller can tell the two apart.
std::optional<std::string> DriveOptions::value(const std::string& name) const
{
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

// "--name=value" becomes "--name" "value", as the common drive tools accept both.
std::vector<std::string> split_assignments(const std::vector<std::string>& args)
{
    std::vector<std::string> split;
    for (const std::string& arg : args) {
        // Only the first '=' splits, so "--workdir=a=b" becomes "--workdir" and "a=b". Short
        // options stay whole: "-o=json" is passed on as it is and later refused as unknown.
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            split.push_back(arg.substr(0, equals));
            split.push_back(arg.substr(equals + 1));
        } else {
            split.push_back(arg);
        }
    }
    return split;
}

void set_output_format(DriveOptions& options, const std::string& format)
{
    if (format == "json") {
        options.json = true;
    } else if (format == "normal") {
        // The last format given wins: "--json -o normal" ends in text, "-o normal --json" in JSON.
        options.json = false;
    } else {
        throw usage_error{"the output format is 'normal' or 'json'"};
    }
}

emulator::DemoBayChoice demo_bay_of(const std::string& value)
{
    if (const auto choice = emulator::demo_bay_named(value)) {
        return *choice;
    }
    throw usage_error{"unknown bay '" + value + "': --bay 24 is the large bay"};
}

// The choice of drives is checked before any drive is touched: an empty serial number, or both or
// neither of a drive and --all where the command offers --all.
void check_drive_choice(const DriveOptions& options, const DriveOptionSpec& spec)
{
    if (options.help) {
        return;
    }
    for (const std::string& positional : options.positionals) {
        if (positional.empty()) {
            throw usage_error{"the serial number or node is empty"};
        }
    }
    // A command without --all in its spec can pass here with no drive named; it has to raise that
    // error itself, as run_info and run_jfs do.
    if (spec.flags.count("--all") == 0) {
        return;
    }
    if (options.has("--all") && !options.positionals.empty()) {
        throw usage_error{"give either a drive or --all"};
    }
    if (!options.has("--all") && options.positionals.empty()) {
        throw usage_error{"which drive? give its serial number or node, or --all"};
    }
}

}  // namespace

DriveOptions parse_drive_options(const std::vector<std::string>& given, const DriveOptionSpec& spec)
{
    const std::vector<std::string> args = split_assignments(given);
    DriveOptions options;
    bool bay_given = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--json" || arg == "-j") {
            options.json = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--output-format" || arg == "-o") {
            // Stepping the index takes the value out of the walk, so it is not read as an option
            // itself, even when it starts with a dash.
            if (++index == args.size()) {
                throw usage_error{arg + " needs a value"};
            }
            set_output_format(options, args[index]);
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--bay") {
            if (++index == args.size()) {
                throw usage_error{arg + " needs a value"};
            }
            options.demo_bay = demo_bay_of(args[index]);
            // demo_bay holds the bench by default, so its value alone cannot show whether --bay
            // was given.
            bay_given = true;
        } else if (arg == "--workdir" || spec.valued.count(arg) != 0) {
            if (++index == args.size()) {
                throw usage_error{arg + " needs a value"};
            }
            if (arg == "--workdir") {
                options.workdir = args[index];
            } else {
                // A repeated option overwrites its earlier value.
                options.values[arg] = args[index];
            }
        } else if (spec.flags.count(arg) != 0) {
            options.flags.insert(arg);
        } else if (arg.size() > 1 && arg.front() == '-') {
            throw usage_error{"unknown option '" + arg + "'"};
        } else {
            // A lone "-" and an empty argument land here too; check_drive_choice refuses the empty
            // one unless help was asked for.
            options.positionals.push_back(arg);
        }
    }
    if (bay_given && !options.demo) {
        throw usage_error{"--bay chooses a bay of the demo: it needs --demo"};
    }
    if (options.positionals.size() > spec.max_positionals) {
        throw usage_error{"too many arguments"};
    }
    check_drive_choice(options, spec);
    return options;
}

}  // namespace ondrel::cli
