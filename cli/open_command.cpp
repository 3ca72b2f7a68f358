#include "cli/cli_commands.h"

#include <ostream>

namespace ondrel::cli {

CliCommand open_command()
{
    return {"open", "open an analysis archive (.vda) or a sealed log (.DEBUG)",
            [](const std::vector<std::string>&, CliStreams& streams) {
                streams.err << "ondrel-cli open: not available yet\n";
                return EXIT_FAILURE_STATUS;
            }};
}

}  // namespace ondrel::cli
