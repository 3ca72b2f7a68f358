/*
 * Writes one sealed upgrade package for each planned drive that lacks its file and can be read.
 * The plan fixes which kind a serial number gets, and read_drives supplies the configuration and
 * versions that package_for turns into image files and a JSON description. The description names
 * those images by file name only, so they must be on disk before build_package runs, and their
 * folder is removed once the loop is done.
 */
#include "demo/demo_packages.h"

#include "disk/disk_user.h"
#include "disk/jobs/user_session.h"
#include "disk/platform/device.h"
#include "demo/demo_bay.h"
#include "emulator/firmware_image.h"
#include "emulator/nvme_family/vt_drive_content.h"
#include "emulator/sata_family/sx_drive_content.h"
#include "upgrade/package_sealing.h"
#include "utils/disk_cipher.h"
#include "utils/file_io.h"

#include <map>

namespace ondrel::emulator {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The kind decides three things in package_for: which configuration the new image carries, how the
// package entry finds its drive, and whether a loader image is added.
enum class Kind { compatible_same, compatible_different, incompatible_clear_bbt, incompatible_keep_bbt, loader };

// What each bench drive gets.
const std::map<std::string, Kind>& demo_plan()
{
    static const std::map<std::string, Kind> plan = {
        {"P3B21450002281", Kind::compatible_same},
        {"K8C23080001063", Kind::compatible_different},
        {"N7A22470000352", Kind::incompatible_clear_bbt},
        {"P4A23120000925", Kind::incompatible_keep_bbt},
        {"P4A23120000931", Kind::loader},
        {"S5E22390004410", Kind::compatible_same},
        {"S4D21160007735", Kind::incompatible_keep_bbt},
        {"S6F23020001184", Kind::loader},
    };
    return plan;
}

// Empty config and versions mark a drive that was read through its loader; package_for and
// default_version supply values in their place.
struct SeenDrive {
    std::string project;
    std::string config, firmware_version, product_version;
};

// The drives of the bay as a session reads them, by serial number.
std::map<std::string, SeenDrive> read_drives()
{
    std::map<std::string, SeenDrive> drives;
    for (const std::string& path : list_disks()) {
        // A full session is tried first because only it yields the configuration and versions.
        // When it throws, the loader is tried, and a drive that fails both ways is left out of the
        // map.
        try {
            UserSession user(path);
            const Record& identity = user.session().idfy();
            drives[user.session().serial_number()] = {
                user.project(), user.read_device_configuration_info().board_config,
                identity.at("firmware version").as_text(), identity.at("product version").as_text()};
            // Skips the loader attempt below, which would replace the full entry with one holding
            // empty versions.
            continue;
        } catch (const std::exception&) {
        }
        try {
            const auto loader = DiskLoader(path);
            drives[loader->serial_number()] = {loader->project(), "", "", ""};
        } catch (const std::exception&) {
        }
    }
    return drives;
}

// Expects the line code that user_type returns, not the raw project text; S5 and S6 share one
// loader type.
std::string loader_type(const std::string& project)
{
    if (project == "P4")
        return "P4_Loader";
    if (project == "P3")
        return "P3_Loader";
    if (project == "N7")
        return "N7_BootLoader";
    if (project == "S4")
        return "S4_Loader";
    return "S5/S6_Loader";
}

// A user image type for the drive's line ("S4/S5/S6" loaders take the line from the serial).
std::string user_type(const std::string& serial, const std::string& project)
{
    // A project text with a slash names several lines at once, so the first two characters of the
    // serial number decide: S6F23020001184 gives "S6".
    return project.find('/') == std::string::npos ? project : serial.substr(0, 2);
}

// The firmware version a line's drives report by default (what a drive in its loader will run).
std::string default_version(const std::string& type)
{
    for (const VtProject project : {VtProject::p3, VtProject::p4, VtProject::k8, VtProject::n7}) {
        if (type == vt_project_code(project))
            return vt_default_firmware_version(project);
    }
    if (type == "S4")
        return sx_default_version(SxProject::s4);
    if (type == "S5")
        return sx_default_version(SxProject::s5);
    return sx_default_version(SxProject::s6);
}

// The next firmware version of the same form: the sessions tell a drive's line and how its
// version is stored from the form, so a new version keeps every character but the last.
std::string next_version(std::string version)
{
    // The version must not be empty, since back() has no character to refer to then.
    char& last = version.back();
    // The last character steps through 0-9 and A-Z without a carry: 8 becomes 9, 9 becomes A, and
    // Z wraps to 0.
    last = last == '9' ? 'A' : last == 'Z' ? '0' : static_cast<char>(last + 1);
    return version;
}

Json package_for(const std::string& serial, const SeenDrive& drive, Kind kind, const fs::path& images)
{
    const std::string type = user_type(serial, drive.project);
    // A loader drive has no known configuration to keep, so it takes the made-up one too, for
    // example "P4CFG2".
    const bool different = kind == Kind::compatible_different || kind == Kind::loader;
    const std::string config = different ? type + "CFG2" : drive.config;
    const std::string firmware =
        next_version(drive.firmware_version.empty() ? default_version(type) : drive.firmware_version);
    // Appending ".1" makes the product version differ from the one the drive reports: "2.0" would
    // become "2.0.1".
    const std::string product_version = drive.product_version.empty() ? "9.0.0" : drive.product_version + ".1";
    // The image is built from the same firmware and config values that the description states
    // below, so the two agree.
    const Bytes image = make_firmware_image({firmware, config}, 64 * 1024);
    replace_file(images / (serial + ".bin"), image);
    Json bins = {{"fw config", config},
                 {"fw ver", firmware},
                 {"product version", product_version},
                 {"user bin", serial + ".bin"},
                 {"user type", type}};
    Json item;
    if (kind == Kind::loader) {
        replace_file(images / (serial + "-loader.bin"), make_firmware_image({"LDR" + firmware, config}, 16 * 1024));
        bins["loader bin"] = serial + "-loader.bin";
        bins["loader type"] = loader_type(type);
        // A loader drive reports no configuration or version to match, so its entry carries the
        // whole serial number as the prefix.
        item = {{"disk sn prefix", serial}, {"is compatible", true}};
    } else {
        // This entry describes the drive's present state: its current configuration and
        // "firmware,product" versions, not the new ones in the bins.
        item = {{"disk config", drive.config},
                {"disk fw ver", drive.firmware_version + "," + drive.product_version},
                {"is compatible", kind == Kind::compatible_same || kind == Kind::compatible_different}};
        // The clear variant is expressed by leaving the key out, not by writing false.
        if (kind == Kind::incompatible_keep_bbt)
            item["keep bbt"] = true;
    }
    return {{"version", "1.0.0"},
            {"package type", "upgrade"},
            {"files", Json::array({Json{{"product bins", bins}, {"disk info", Json::array({item})}}})}};
}

}  // namespace

std::vector<fs::path> write_missing_demo_packages(const fs::path& fwb_folder, const AesKey256& key)
{
    std::vector<fs::path> written;
    const fs::path folder = fwb_folder / "demo";
    bool all_there = true;
    for (const auto& [serial, kind] : demo_plan()) {
        all_there = all_there && fs::exists(folder / (serial + ".fwb"));
    }
    // Returning here avoids opening any drive when nothing is missing.
    if (all_there)
        return written;
    const fs::path images = folder / "images";
    const std::map<std::string, SeenDrive> drives = read_drives();
    for (const auto& [serial, kind] : demo_plan()) {
        const fs::path file = folder / (serial + ".fwb");
        const auto drive = drives.find(serial);
        // A planned drive that could not be read is skipped without an error; its file stays
        // missing, so the next call tries it again.
        if (fs::exists(file) || drive == drives.end())
            continue;
        // package_for is an argument, so it has written the image files before build_package
        // starts reading from the folder.
        const Json package = build_package(package_for(serial, drive->second, kind, images), images);
        replace_file(file, seal_record(package, key));
        written.push_back(file);
    }
    fs::remove_all(images);
    return written;
}

}  // namespace ondrel::emulator
