/*
 * Saves and restores what the bay's drives run, as a JSON object keyed by serial number. Saving
 * gathers the state of each drive that reports one and replaces the file in one go. Restoring
 * first parses and checks the whole file into a map and only then touches the drives, so a bad
 * entry leaves them all unchanged. A file that fails the checks is renamed aside and the reason is
 * returned to the caller instead of thrown.
 */
#include "demo/demo_drive_states.h"

#include "utils/bounded_json.h"
#include "utils/file_io.h"

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace ondrel::emulator {

namespace {

using Json = nlohmann::ordered_json;

// Far above what the demo writes (a few hundred bytes a drive), far below trouble.
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;
// Leaves room above the large bay, which has 25 drives with its system disk.
constexpr std::size_t MAX_DRIVES = 64;
constexpr std::size_t MAX_TEXT = 40;  // the longest identity field a drive reports

const char* const MODE = "mode";
const char* const FIRMWARE_VERSION = "firmware version";
const char* const CONFIGURATION = "configuration";
const char* const PRODUCT_VERSION = "product version";

// The serial serves only to name the drive in the error text. A value of exactly 40 bytes passes,
// and so does an empty one.
std::string text_of(const Json& drive, const char* key, const std::string& serial)
{
    const auto value = drive.find(key);
    if (value == drive.end() || !value->is_string()) {
        throw std::runtime_error("drive " + serial + ": \"" + key + "\" is missing or not a text");
    }
    std::string text = value->get<std::string>();
    if (text.size() > MAX_TEXT) {
        throw std::runtime_error("drive " + serial + ": \"" + key + "\" is longer than " + std::to_string(MAX_TEXT) +
                                 " bytes");
    }
    return text;
}

// Each field is required and the mode must be one of two words, so a half-filled entry is refused
// rather than completed with defaults. Unknown extra keys are ignored.
FirmwareState state_of(const Json& drive, const std::string& serial)
{
    if (!drive.is_object()) {
        throw std::runtime_error("drive " + serial + " is not an object");
    }
    const std::string mode = text_of(drive, MODE, serial);
    if (mode != "user" && mode != "loader") {
        throw std::runtime_error("drive " + serial + ": \"mode\" is neither \"user\" nor \"loader\"");
    }
    return {mode == "loader", text_of(drive, FIRMWARE_VERSION, serial), text_of(drive, CONFIGURATION, serial),
            text_of(drive, PRODUCT_VERSION, serial)};
}

std::map<std::string, FirmwareState> parse_states(const Json& document)
{
    // A document that is no object yields its own end iterator, so the next check refuses it the
    // same way as an object without "drives".
    const auto drives = document.is_object() ? document.find("drives") : document.end();
    if (drives == document.end() || !drives->is_object()) {
        throw std::runtime_error("\"drives\" is missing or not an object");
    }
    if (drives->size() > MAX_DRIVES) {
        throw std::runtime_error("it names more than " + std::to_string(MAX_DRIVES) + " drives");
    }
    std::map<std::string, FirmwareState> states;
    for (const auto& [serial, drive] : drives->items()) {
        if (serial.empty() || serial.size() > MAX_TEXT) {
            throw std::runtime_error("a serial number is empty or longer than " + std::to_string(MAX_TEXT) + " bytes");
        }
        states[serial] = state_of(drive, serial);
    }
    return states;
}

}  // namespace

void power_cycle_drives(DriveBay& bay)
{
    bay.for_each_drive([](VirtualDrive& drive) { drive.power_up(); });
}

void save_drive_states(const std::filesystem::path& file, DriveBay& bay)
{
    Json drives = Json::object();
    bay.for_each_drive([&drives](VirtualDrive& drive) {
        // Drives that report no firmware state are left out of the file.
        if (const auto state = drive.firmware_state()) {
            drives[drive.serial()] = {{MODE, state->loader ? "loader" : "user"},
                                      {FIRMWARE_VERSION, state->firmware_version},
                                      {CONFIGURATION, state->configuration},
                                      {PRODUCT_VERSION, state->product_version}};
        }
    });
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw and nothing would be saved.
    const std::string text = Json{{"drives", drives}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    replace_file(file, Bytes(text.begin(), text.end()));
}

std::optional<std::string> restore_drive_states(const std::filesystem::path& file, DriveBay& bay)
{
    std::error_code missing;
    // Only a file known to be absent ends quietly here. If the lookup itself fails, the error code
    // is set and the read below gets to report the problem.
    if (!std::filesystem::exists(file, missing) && !missing) {
        return std::nullopt;
    }
    std::map<std::string, FirmwareState> states;
    try {
        states = parse_states(read_json_file(file, MAX_FILE_SIZE));
    } catch (const std::exception& error) {
        // Kept aside, not written over by the states saved next: someone may want to see it.
        std::filesystem::path aside = file;
        aside += ".unreadable";
        std::error_code moved;
        // The error code form does not throw, so a failed rename only changes the message and the
        // demo can still start.
        std::filesystem::rename(file, aside, moved);
        return "the drive states in " + file.string() + " are not used: " + error.what() +
               (moved ? "; it could not be kept aside (" + moved.message() + ") and is written anew"
                      : "; the file is kept as " + aside.string());
    }
    bay.for_each_drive([&states](VirtualDrive& drive) {
        const auto state = states.find(drive.serial());
        // A state is given only to a drive that reports one itself, even if the file names the
        // serial of another.
        if (state != states.end() && drive.firmware_state()) {
            drive.restore_firmware_state(state->second);
        }
    });
    return std::nullopt;
}

}  // namespace ondrel::emulator
