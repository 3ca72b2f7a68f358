// ondrel-cli: every entry point of the tool that needs no window.
#include "cli/cli_commands.h"

#include <QCoreApplication>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Built before the arguments are copied, because Qt takes argc by reference and may remove
    // options it handles itself. It must also outlive run_cli, whose commands may run the event
    // loop.
    QCoreApplication application(argc, argv);
    std::vector<std::string> args;
    for (int index = 1; index < argc; ++index) {
        args.emplace_back(argv[index]);
    }
    ondrel::cli::CliStreams streams{std::cout, std::cerr};
    streams.in = &std::cin;
    streams.in_is_terminal = isatty(STDIN_FILENO) != 0;
    streams.err_terminal_fd = isatty(STDERR_FILENO) != 0 ? STDERR_FILENO : -1;
    return ondrel::cli::run_cli(args, streams);
}
