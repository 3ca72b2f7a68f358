#pragma once
// The subcommands of ondrel-cli, in the order --help lists them.

#include "cli/cli_command.h"

#include <vector>

namespace ondrel::cli {

CliCommand list_command();                    // the scan
std::vector<CliCommand> info_job_commands();  // info, smart, bbt, ... health: one information job
CliCommand analyze_command();                 // analyses into sealed archives
CliCommand upgrade_command();                 // firmware upgrades from packages
CliCommand jfs_command();                     // the journal log into a file
CliCommand package_command();                 // package seal / package open
CliCommand open_command();                    // open an analysis archive or a sealed log

std::vector<CliCommand> all_commands();

// Runs the program with its arguments (argv[0] excluded).
int run_cli(const std::vector<std::string>& args, CliStreams& streams);

}  // namespace ondrel::cli
