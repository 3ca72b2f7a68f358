// The demo bay's drives kept between runs of the demo: saved, given back to a new bay, and a
// bad state file ignored with a message.
#include "disk/disk_base.h"
#include "disk/disk_user.h"
#include "disk/jobs/user_session.h"
#include "demo/demo_bay.h"
#include "demo/demo_drive_states.h"
#include "emulator/firmware_image.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "emulator/sata_family/sx_firmware.h"
#include "support/bay_fixture.h"
#include "utils/file_io.h"

#include <QTemporaryDir>

#include <map>

using namespace ondrel;
using namespace ondrel::emulator;

namespace {

// Both serials must exist in the bay that make_demo_bay builds. The tests also need the first to
// start in user mode, because a UserSession reads it before its first power cycle.
constexpr const char* NVME_USER = "K8C23080001063";
constexpr const char* SATA_LOADER = "S6F23020001184";

// What a session reads from a drive of the maker in user mode.
struct SeenState {
    std::string config, firmware_version, product_version;
    bool operator==(const SeenState& other) const
    {
        return config == other.config && firmware_version == other.firmware_version &&
               product_version == other.product_version;
    }
};

// Opens a session of its own for each call, so two calls compare what the drive answers at two
// moments. The configuration comes from a separate device read, while both versions come from the
// session's identity record.
SeenState seen_in_user_mode(const std::string& path)
{
    UserSession user(path);
    const Record& identity = user.session().idfy();
    return {user.read_device_configuration_info().board_config, identity.at("firmware version").as_text(),
            identity.at("product version").as_text()};
}

bool opens_in_loader_mode(const std::string& path)
{
    try {
        DiskLoader(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keyed by serial rather than node path, so states from two different bays can be compared. Drives
// that report no firmware state are left out, so the map's size counts just the drives that have
// one.
std::map<std::string, FirmwareState> states_of(DriveBay& bay)
{
    std::map<std::string, FirmwareState> states;
    bay.for_each_drive([&states](VirtualDrive& drive) {
        if (const auto state = drive.firmware_state())
            states[drive.serial()] = *state;
    });
    return states;
}

}  // namespace

// Replaces the bay of the base fixture with the demo bay and keeps the state file in a temporary
// folder, so a test can end one demo run and begin the next without touching a real state file.
class DemoDriveStates : public KeyedBayTest {
protected:
    // The base SetUp runs first, and the bay it leaves is then replaced by the demo bay. No state
    // file is written here, so a test that restores before saving or writing one finds none.
    void SetUp() override
    {
        KeyedBayTest::SetUp();
        file = std::filesystem::path(folder.path().toStdString()) / DEMO_DRIVE_STATES_FILE;
        bay = make_demo_bay(demo_keys());
        bay->install();
    }

    // A new run of the demo: a new bay with the kept states.
    std::optional<std::string> restart_demo()
    {
        // The state file is the one thing handed from the old bay to the new one. The result is
        // empty when there is nothing to report, otherwise it is the message about the file. Drive
        // pointers obtained earlier still refer to the old bay, so look drives up again after this
        // call.
        bay = make_demo_bay(demo_keys());
        bay->install();
        return restore_drive_states(file, *bay);
    }

    // Returns null when the current bay has no drive with this serial.
    std::shared_ptr<VirtualDrive> drive(const std::string& serial)
    {
        std::shared_ptr<VirtualDrive> found;
        bay->for_each_drive([&](VirtualDrive& candidate) {
            // This shared_ptr constructor shares ownership with the bay but points at the drive.
            // Holding the result therefore keeps the whole bay alive, even after restart_demo has
            // replaced the fixture's own pointer.
            if (candidate.serial() == serial)
                found = std::shared_ptr<VirtualDrive>(bay, &candidate);
        });
        return found;
    }

    // The serial must belong to a drive in the current bay, since the pointer from drive() is
    // dereferenced without a check.
    std::string node(const std::string& serial) { return bay->node_of(*drive(serial)); }

    // Copies the text byte for byte, so a test can also write content that is not valid UTF-8,
    // such as the 0xff case below.
    void write_file(const std::string& text) { replace_file(file, Bytes(text.begin(), text.end())); }

    QTemporaryDir folder;
    std::filesystem::path file;
};

TEST_F(DemoDriveStates, ADriveRunsInTheNextDemoWhatItRanWhenTheLastOneEnded)
{
    // A download whose image takes effect at the next power-up, and a loader given user firmware.
    DiskBase(node(NVME_USER)).download_microcode(make_firmware_image({"VTK8002B", "K8CFGNEW"}));
    auto sata = std::dynamic_pointer_cast<SxDrive>(drive(SATA_LOADER));
    // This takes effect at the next power cycle; until then the drive stays in the mode it is in.
    sata->mode_after_restart = SxMode::user;
    // Read after the download but before the power-up that activates it, so it still shows the old
    // firmware. The product version is the part compared later.
    const SeenState before = seen_in_user_mode(node(NVME_USER));

    // The power cycle has to come before the save: it makes the downloaded image and the new mode
    // current, so the saved states already contain both.
    power_cycle_drives(*bay);
    save_drive_states(file, *bay);
    const auto kept = states_of(*bay);
    // No temporary file may be left beside the state file once the save is done.
    EXPECT_FALSE(std::filesystem::exists(file.string() + temporary_suffix));

    EXPECT_EQ(restart_demo(), std::nullopt);
    const auto restored = states_of(*bay);
    // Equal sizes, together with finding every kept serial below, prove that both maps hold the
    // same drives.
    ASSERT_EQ(restored.size(), kept.size());
    for (const auto& [serial, state] : kept)
        EXPECT_EQ(restored.at(serial), state) << serial;
    const SeenState after = seen_in_user_mode(node(NVME_USER));
    EXPECT_EQ(after.firmware_version, "VTK8002B");
    EXPECT_EQ(after.config, "K8CFGNEW");
    EXPECT_EQ(after.product_version, before.product_version) << "a download without a product version keeps it";
    EXPECT_FALSE(opens_in_loader_mode(node(SATA_LOADER)));
    EXPECT_NO_THROW(UserSession{node(SATA_LOADER)}) << "the drive left its loader before the demo ended";
}

TEST_F(DemoDriveStates, ALoaderStaysALoaderAndAMissingFileChangesNothing)
{
    auto nvme = std::dynamic_pointer_cast<VtDrive>(drive(NVME_USER));
    nvme->mode_after_restart = VtMode::loader;
    power_cycle_drives(*bay);
    save_drive_states(file, *bay);
    EXPECT_EQ(restart_demo(), std::nullopt);
    EXPECT_TRUE(opens_in_loader_mode(node(NVME_USER)));

    // With no file to read, the restore reports no problem and the new bay keeps its initial
    // states, so the loader mode kept in the first half does not carry over.
    std::filesystem::remove(file);
    EXPECT_EQ(restart_demo(), std::nullopt);
    EXPECT_FALSE(opens_in_loader_mode(node(NVME_USER)));
}

TEST_F(DemoDriveStates, ABadStateFileIsIgnoredWithAMessage)
{
    // All cases run against this one bay, which is never rebuilt, so a rejected file that changed
    // even one drive would show up as a difference from these states.
    const auto factory = states_of(*bay);
    const std::string good_drive =
        R"({"mode": "loader", "firmware version": "F", "configuration": "C", "product version": "P"})";
    // One byte more than the 40 that the expected message names as the limit.
    const std::string long_text(41, 'x');
    // Each case pairs the file's text with a fragment of the expected message. The last text is 64
    // * 1024 + 1 = 65537 spaces, and it must be refused for its size, not as empty JSON.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "unexpected end of input"},
        {"{\"drives\": {\"" + std::string(NVME_USER) + "\": " + good_drive, "unexpected end of input"},
        {"[]", "\"drives\" is missing"},
        {R"({"drives": []})", "\"drives\" is missing or not an object"},
        {R"({"drives": {"K8C23080001063": 7}})", "not an object"},
        {R"({"drives": {"K8C23080001063": {"mode": "user"}}})", "\"firmware version\" is missing"},
        {R"({"drives": {"K8C23080001063": {"mode": "sleeping", "firmware version": "F", "configuration": "C",
             "product version": "P"}}})",
         "neither"},
        {R"({"drives": {"K8C23080001063": {"mode": "user", "firmware version": ")" + long_text +
             R"(", "configuration": "C", "product version": "P"}}})",
         "longer than 40 bytes"},
        {"{\"drives\": {\"K8C23080001063\": {\"mode\": \"user\", \"firmware version\": \"\xff\"}}}", "invalid"},
        // A good entry before a bad one is not used either.
        {R"({"drives": {"S6F23020001184": )" + good_drive + R"(, "K8C23080001063": {"mode": 1}}})", "\"mode\""},
        {std::string(64 * 1024 + 1, ' '), "larger than"},
    };
    for (const auto& [text, reason] : cases) {
        write_file(text);
        const auto problem = restore_drive_states(file, *bay);
        // An assertion rather than an expectation, because the next lines dereference the message.
        ASSERT_TRUE(problem.has_value()) << reason;
        EXPECT_NE(problem->find(file.string()), std::string::npos) << *problem;
        EXPECT_NE(problem->find(reason), std::string::npos) << *problem;
        const auto now = states_of(*bay);
        for (const auto& [serial, state] : factory)
            EXPECT_EQ(now.at(serial), state) << serial << ": " << reason;
    }

    // A drive the bay does not hold is left out; the others are used.
    write_file(R"({"drives": {"NOSUCHDRIVE": )" + good_drive + R"(, "K8C23080001063": )" + good_drive + "}}");
    // An unknown serial is no error: the result is empty and the other entry still takes effect,
    // unlike a malformed entry, which discards the whole file.
    EXPECT_EQ(restore_drive_states(file, *bay), std::nullopt);
    EXPECT_TRUE(opens_in_loader_mode(node(NVME_USER)));
}

// A product version written is a change the drive keeps across a power cycle: it is told as the
// command that wrote it ends, so a run killed right after the upgrade keeps it.
TEST_F(DemoDriveStates, AProductVersionIsToldAsSoonAsItIsWritten)
{
    std::vector<std::string> told;
    // The listener holds a reference to the local vector, and the bay outlives the test body, so
    // it is removed at the end before the vector goes away.
    bay->set_drive_event_listener([&told](VirtualDrive& changed, DriveBay::DriveEvent event) {
        if (event == DriveBay::DriveEvent::firmware_changed) {
            told.push_back(changed.serial() + " " + changed.firmware_state()->product_version);
        }
    });
    for (const std::string serial : {"K8C23080001063", "S5E22390004410"}) {
        UserSession(node(serial)).write_identify("product version", "PVNEW123");
        ASSERT_FALSE(told.empty()) << serial;
        EXPECT_EQ(told.back(), serial + " PVNEW123");
    }
    // One write on each of two drives gives two events, although each session sends further
    // commands of its own.
    EXPECT_EQ(told.size(), 2u) << "told once each, not for every command";
    bay->set_drive_event_listener(nullptr);
}
