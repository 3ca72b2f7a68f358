#pragma once
// A one-entry firmware package sealed as the maker's release staff seal them, with
// `ondrel-cli package seal`: below `root`, the entry's image (of the bay's format, so the drive
// runs what it received), its description in "images", and the sealed file "fwb/<name>.fwb".

#include "cli/cli_commands.h"
#include "demo/demo_keys.h"
#include "emulator/firmware_image.h"
#include "utils/file_io.h"
#include "utils/hex.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>

// Writes the demo's package key to `file` as the package tool reads it (readable by its owner only).
inline void write_demo_package_key_file(const std::filesystem::path& file)
{
    const ondrel::AesKey256 key = *ondrel::emulator::demo_keys().fwb_key;
    const std::string text = "{\"fwb_key\": \"" + ondrel::to_hex(ondrel::Bytes(key.begin(), key.end())) + "\"}";
    ondrel::replace_file(file, ondrel::Bytes(text.begin(), text.end()));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Answers the package tool's complaint, or nothing when the package was sealed.
inline std::string seal_one_entry_package(const std::filesystem::path& root, const std::filesystem::path& key_file,
                                          const std::string& name, const nlohmann::ordered_json& bins,
                                          const nlohmann::ordered_json& disk_info)
{
    using Json = nlohmann::ordered_json;
    const std::string image = name + ".bin";
    ondrel::replace_file(root / "images" / image, ondrel::emulator::make_firmware_image(
                                                      {bins.value("fw ver", ""), bins.value("fw config", "")}, 8192));
    Json described = bins;
    described["user bin"] = image;
    const std::string description =
        Json{{"version", "1.0.0"},
             {"package type", "upgrade"},
             {"files", Json::array({Json{{"product bins", described}, {"disk info", disk_info}}})}}
            .dump();
    const std::filesystem::path description_file = root / "images" / (name + ".json");
    ondrel::replace_file(description_file, ondrel::Bytes(description.begin(), description.end()));
    std::filesystem::create_directories(root / "fwb");
    std::ostringstream out, err;
    ondrel::cli::CliStreams streams{out, err};
    const int status = ondrel::cli::run_cli({"package", "seal", "--key-file", key_file.string(),
                                             description_file.string(), (root / "fwb" / (name + ".fwb")).string()},
                                            streams);
    return status == 0 ? std::string() : "package seal ended with " + std::to_string(status) + ": " + err.str();
}
