#include "cli/cli_commands.h"

#include <ostream>

namespace ondrel::cli {

CliCommand package_command()
{
    return {"package", "seal or open a firmware package (.fwb)",
            [](const std::vector<std::string>&, CliStreams& streams) {
                streams.err << "ondrel-cli package: not available yet\n";
                return EXIT_FAILURE_STATUS;
            }};
}

}  // namespace ondrel::cli
