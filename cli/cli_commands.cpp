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
    for (CliCommand command :
         {analyze_command(), upgrade_command(), jfs_command(), package_command(), open_command()}) {
        commands.push_back(std::move(command));
    }
    return commands;
}

namespace {

void print_program_help(std::ostream& out)
{
    out << "Usage: ondrel-cli <command> [options] [arguments]\n"
           "       ondrel-cli --version\n\nCommands:\n";
    for (const CliCommand& command : all_commands()) {
        out << "  " << command.name;
        for (std::size_t pad = command.name.size(); pad < 10; ++pad) {
            out << ' ';
        }
        out << command.summary << '\n';
    }
    out << "\nRun 'ondrel-cli <command> --help' for the options of a command.\n"
           "Exit status: 0 success, 1 a drive, job or file failure, 2 a usage error,\n"
           "3 (upgrade) done, but the computer must be restarted to complete it.\n";
}

}  // namespace

int run_cli(const std::vector<std::string>& args, CliStreams& streams)
{
    if (args.empty()) {
        print_program_help(streams.err);
        return EXIT_USAGE;
    }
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
