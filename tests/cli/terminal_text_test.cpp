// What reaches a terminal from drives and arguments: control characters escaped, text kept.
#include "cli/cli_commands.h"
#include "cli/record_print.h"
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ondrel;

TEST(TerminalText, ControlCharactersAreShownEscapedAndTextIsKept)
{
    struct Case {
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {"P4A23120000925", "P4A23120000925"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},  // a terminal title change
        {"red\x1b[31m", "red\\x1b[31m"},
        {"line\nbreak\r\tdel\x7f", "line\\x0abreak\\x0d\\x09del\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\u009b2J"},  // CSI as a UTF-8 C1 control
        {"Temperature 40 \xc2\xb0"
         "C, caf\xc3\xa9",
         "Temperature 40 \xc2\xb0"
         "C, caf\xc3\xa9"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(cli::terminal_text(test.given), test.shown);
    }
}

TEST(TerminalText, RecordsAndArgumentsReachTheTerminalEscaped)
{
    std::ostringstream out;
    // Key and value each carry an escape sequence, as both are printed.
    cli::print_readable(out, nlohmann::ordered_json{{"model\x1b[2J", "VT\x1b]0;x\x07"}});
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
    // Finding the escaped key shows that it was printed, not dropped.
    EXPECT_NE(out.str().find("\\x1b[2J"), std::string::npos) << out.str();

    std::ostringstream cli_out, cli_err;
    cli::CliStreams streams{cli_out, cli_err};
    // An unknown command gives status 2, and the error output must hold no raw escape byte.
    EXPECT_EQ(cli::run_cli({"\x1b[31mlist"}, streams), 2);
    EXPECT_EQ(cli_err.str().find('\x1b'), std::string::npos) << cli_err.str();
}
