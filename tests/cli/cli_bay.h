#pragma once
// A family bay that the drive commands of ondrel-cli reach: the command's platform installs
// nothing (the fixture has put the bay, the virtual clock and the demo keys in place), and every
// command works in a temporary folder given with --workdir.

#include "cli/cli_commands.h"
#include "cli/drive_platform.h"
#include "disk/record/parse.h"
#include "emulator/firmware_image.h"
#include "support/family_bay.h"
#include "utils/file_io.h"
#include "utils/hex.h"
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
        ondrel::cli::set_drive_platform({[](bool) { return ondrel::cli::InstalledPlatform{}; }});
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
        using Json = nlohmann::ordered_json;
        const ondrel::AesKey256 key = *ondrel::emulator::demo_keys().fwb_key;
        write_text("keys.json", "{\"fwb_key\": \"" + ondrel::to_hex(ondrel::Bytes(key.begin(), key.end())) + "\"}");
        std::filesystem::permissions(root / "keys.json",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        Json described = bins;
        ondrel::replace_file(root / "images" / (name + ".bin"),
                             ondrel::emulator::make_firmware_image({bins.value("fw ver", ""), bins.value("fw config", "")}, 8192));
        described["user bin"] = name + ".bin";
        write_text("images/" + name + ".json",
                   Json{{"version", "1.0.0"},
                        {"package type", "upgrade"},
                        {"files", Json::array({Json{{"product bins", described}, {"disk info", disk_info}}})}}
                       .dump());
        std::ostringstream out, err;
        ondrel::cli::CliStreams streams{out, err};
        ASSERT_EQ(ondrel::cli::run_cli({"package", "seal", "--key-file", (root / "keys.json").string(),
                                        (root / "images" / (name + ".json")).string(),
                                        (root / "fwb" / (name + ".fwb")).string()},
                                       streams),
                  0)
            << err.str();
    }

    void write_text(const std::string& relative, const std::string& text)
    {
        ondrel::replace_file(root / relative, ondrel::Bytes(text.begin(), text.end()));
    }

    QTemporaryDir folder;
    std::filesystem::path root;
};
