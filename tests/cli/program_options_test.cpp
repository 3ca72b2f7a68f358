// What the program answers before any command: its version and its help.
#include "cli/cli_commands.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <sstream>

using namespace ondrel;

// Calls run_cli in-process with string streams in place of the console, and checks the exit status
// and the text for options given without a command.
TEST(ProgramOptions, VersionAndHelpNeedNoCommand)
{
    for (const char* option : {"--version", "-V", "version"}) {
        // Fresh streams for each spelling, so that one answer cannot satisfy the check for the
        // next.
        std::ostringstream out, err;
        cli::CliStreams streams{out, err};
        EXPECT_EQ(cli::run_cli({option}, streams), 0) << option;
        // Anchored at both ends: "ondrel-cli 1.2.3 (x)" and a newline match, while a missing third
        // number or empty parentheses do not.
        const QRegularExpression version(QStringLiteral("^ondrel-cli \\d+\\.\\d+\\.\\d+ \\(.+\\)\\n$"));
        EXPECT_TRUE(version.match(QString::fromStdString(out.str())).hasMatch()) << out.str();
        EXPECT_TRUE(err.str().empty());
    }
    std::ostringstream out, err;
    cli::CliStreams streams{out, err};
    EXPECT_EQ(cli::run_cli({"--help"}, streams), 0);
    EXPECT_NE(out.str().find("ondrel-cli --version"), std::string::npos);
    EXPECT_NE(out.str().find("3 (upgrade) done, but the computer must be restarted"), std::string::npos);
}
