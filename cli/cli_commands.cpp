/*
 * Turns the program's arguments into one subcommand call and an exit status. Common options given
 * first are moved behind the command name, so that the name is always looked for in the first
 * argument; help and version are answered here, and anything else is looked up by name. The help
 * text and the lookup both use all_commands(), so a command added there appears in both. Only
 * usage_error is caught here; other exceptions pass through to the caller.
 */
#include "cli/cli_commands.h"

#include "cli/terminal_text.h"
#include "workflow/software_info.h"

#include <ostream>

namespace ondrel::cli {

std::vector<CliCommand> all_commands()
{
    std::vector<CliCommand> commands = {list_command()};
    for (CliCommand& command : info_job_commands()) {
        commands.push_back(std::move(command));
    }
    // The elements of a braced list are const, so the loop variable is a copy, and it is this copy
    // that is moved from.
    for (CliCommand command :
         {analyze_command(), upgrade_command(), jfs_command(), package_command(), open_command()}) {
        commands.push_back(std::move(command));
    }
    return commands;
}

namespace {

void print_program_help(std::ostream& out)
{
    out << "Usage: ondrel-cli [--demo] [--workdir DIR] [--json] <command> [options] [arguments]\n"
           "       ondrel-cli --version\n\nCommands:\n";
    for (const CliCommand& command : all_commands()) {
        out << "  " << command.name;
        // Pads names to ten columns: "analyze" has seven letters and gets three spaces.
        for (std::size_t pad = command.name.size(); pad < 10; ++pad) {
            out << ' ';
        }
        out << command.summary << '\n';
    }
    out << "\nRun 'ondrel-cli <command> --help' for the options of a command.\n"
           "Exit status: 0 success, 1 a drive, job or file failure, 2 a usage error,\n"
           "3 (upgrade) done, but the computer must be restarted to complete it.\n";
}

// The common options a user may give before the command, as in "ondrel-cli --demo list": moved
// behind the command name, where every command reads them. Answers the arguments in that order.
std::vector<std::string> common_options_moved_behind(const std::vector<std::string>& args)
{
    const std::vector<std::string> flags = {"--demo", "--json", "-j", "--quiet", "-q"};
    // These take a value, either after "=" or as the next argument. An option missing from both
    // lists ends the scan and is taken for the command name.
    const std::vector<std::string> valued = {"--workdir", "--bay", "--output-format", "-o"};
    std::vector<std::string> leading;
    std::size_t index = 0;
    for (; index < args.size(); ++index) {
        const std::string& arg = args[index];
        const auto is = [&arg](const std::vector<std::string>& names) {
            for (const std::string& name : names) {
                // Matches the whole name or the name followed by "=", so "--workdir=/tmp" counts
                // but "--workdirs" does not.
                if (arg == name || arg.rfind(name + "=", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        if (is(flags)) {
            leading.push_back(arg);
        } else if (is(valued)) {
            leading.push_back(arg);
            // Takes the value along, or it would be mistaken for the command. At the end of the
            // arguments there is none to take, and the option stands alone.
            if (arg.find('=') == std::string::npos && index + 1 < args.size()) {
                leading.push_back(args[++index]);
            }
        } else {
            break;
        }
    }
    // Nothing to move, or no command to move it behind: the arguments stay as given.
    if (leading.empty() || index == args.size()) {
        return args;
    }
    // For "--workdir /tmp list --json" index is 2, and the result is "list --workdir /tmp --json".
    // The moved options come before the command's own, and both groups keep their order.
    std::vector<std::string> ordered = {args[index]};
    ordered.insert(ordered.end(), leading.begin(), leading.end());
    ordered.insert(ordered.end(), args.begin() + static_cast<std::ptrdiff_t>(index) + 1, args.end());
    return ordered;
}

}  // namespace

int run_cli(const std::vector<std::string>& given, CliStreams& streams)
{
    const std::vector<std::string> args = common_options_moved_behind(given);
    if (args.empty()) {
        print_program_help(streams.err);
        return EXIT_USAGE;
    }
    // Checked after the reordering, so "--json --help" also prints the program's help.
    if (args.front() == "--help" || args.front() == "-h" || args.front() == "help") {
        print_program_help(streams.out);
        return EXIT_OK;
    }
    if (args.front() == "--version" || args.front() == "-V" || args.front() == "version") {
        streams.out << "ondrel-cli " << SOFTWARE_INFO.product_version.toStdString() << " ("
                    << SOFTWARE_INFO.product_name.toStdString() << ", file version "
                    << SOFTWARE_INFO.file_version.toStdString() << ")\n";
        return EXIT_OK;
    }
    for (const CliCommand& command : all_commands()) {
        if (command.name == args.front()) {
            const std::vector<std::string> rest(args.begin() + 1, args.end());
            try {
                return command.run(rest, streams);
            } catch (const usage_error& error) {
                streams.err << "ondrel-cli " << command.name << ": " << terminal_text(error.message) << "\n"
                            << "Try 'ondrel-cli " << command.name << " --help'.\n";
                return EXIT_USAGE;
            }
        }
    }
    streams.err << "ondrel-cli: unknown command '" << terminal_text(args.front()) << "'\n";
    print_program_help(streams.err);
    return EXIT_USAGE;
}

}  // namespace ondrel::cli
