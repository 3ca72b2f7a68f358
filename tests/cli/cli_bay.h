#pragma once
// A family bay that the drive commands of ondrel-cli reach: the command's platform installs
// nothing (the fixture has put the bay, the virtual clock and the demo keys in place), and every
// command works in a temporary folder given with --workdir.

#include "cli/cli_commands.h"
#include "cli/drive_platform.h"
#include "disk/record/parse.h"
#include "support/family_bay.h"
#include "support/package_sealing.h"
#include "utils/file_io.h"
#include "workflow/software_info.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;

    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(out); }
};

class CliBayTest : public FamilyBayTest {
protected:
    void SetUp() override
    {
        FamilyBayTest::SetUp();
        root = folder.path().toStdString();
        ondrel::cli::set_drive_platform(
            {[](const ondrel::cli::PlatformChoice&) { return ondrel::cli::InstalledPlatform{}; }});
    }

    void TearDown() override
    {
        ondrel::cli::set_drive_platform(ondrel::cli::default_drive_platform());
        FamilyBayTest::TearDown();
    }

    // Runs a command in the test's working folder, with the given input on a "terminal".
    CliResult cli(std::vector<std::string> args, const std::string& terminal_input = {})
    {
        args.insert(args.begin() + 1, {"--workdir", root.string()});
        std::ostringstream out, err;
        std::istringstream in(terminal_input);
        ondrel::cli::CliStreams streams{out, err};
        if (!terminal_input.empty()) {
            streams.in = &in;
            streams.in_is_terminal = true;
        }
        CliResult result;
        result.status = ondrel::cli::run_cli(args, streams);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Seals a one-entry package for the drive below "fwb" with the package tool.
    void seal(const std::string& name, const nlohmann::ordered_json& bins, const nlohmann::ordered_json& disk_info)
    {
        write_demo_package_key_file(root / "keys.json");
        ASSERT_EQ(seal_one_entry_package(root, root / "keys.json", name, bins, disk_info), "");
    }

    void write_text(const std::string& relative, const std::string& text)
    {
        ondrel::replace_file(root / relative, ondrel::Bytes(text.begin(), text.end()));
    }

    QTemporaryDir folder;
    std::filesystem::path root;
};
