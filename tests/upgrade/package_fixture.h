/*
 * Gives package tests a scratch folder, a fixed key and builders for package JSON. A test composes
 * bins, entry and package, and write_package seals the result with the same key that the reading
 * code is later given. GoogleTest builds a new fixture object for each test, so files and captured
 * log lines do not carry over.
 */
#pragma once
// A scratch working folder with a "fwb" folder, and sealed packages written into it.

#include "demo/demo_keys.h"
#include "upgrade/base64.h"
#include "upgrade/package_map.h"
#include "utils/disk_cipher.h"
#include "utils/file_io.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class PackageFolderTest : public ::testing::Test {
public:
    using Json = nlohmann::ordered_json;

    std::filesystem::path root() const { return folder.path().toStdString(); }
    std::filesystem::path fwb() const { return root() / "fwb"; }
    ondrel::AesKey256 key() const { return *ondrel::emulator::demo_keys().fwb_key; }

    void write_bytes(const std::filesystem::path& relative, const ondrel::Bytes& bytes) const
    {
        // Derived fixtures write below fwb/ and images/ without creating them, so they depend on
        // replace_file making missing parent folders.
        ondrel::replace_file(root() / relative, bytes);
    }
    void write_package(const std::filesystem::path& relative, const Json& package) const
    {
        write_bytes(relative, ondrel::seal_record(package, key()));
    }

    static Json package(Json files, const std::string& version = "1.0.0", const std::string& type = "upgrade")
    {
        return Json{{"version", version}, {"package type", type}, {"files", std::move(files)}};
    }
    static Json entry(Json bins, Json disk_info) { return Json{{"product bins", bins}, {"disk info", disk_info}}; }
    static Json bins(const std::string& config, const std::string& fw, const std::string& pv, const std::string& type,
                     const ondrel::Bytes& image = {1, 2, 3, 4})
    {
        // The image is stored as base64 text because JSON strings cannot carry arbitrary bytes.
        return Json{{"fw config", config},
                    {"fw ver", fw},
                    {"product version", pv},
                    {"user bin", ondrel::encode_base64(image)},
                    {"user type", type}};
    }

    QTemporaryDir folder;
    std::vector<std::string> lines;
    // Captures this, so the log must not outlive the fixture.
    ondrel::UpgradeLog log = [this](const std::string& line) { lines.push_back(line); };

    // Compares whole lines; a fragment of a line is not found.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};
