#pragma once
// A virtual drive: a small firmware model that answers the records a kernel would hand to a
// real controller. Subclasses model one family; projects and modes add their own commands.

#include "disk/platform/linux/nvme_passthrough.h"
#include "emulator/fault.h"
#include "utils/clock.h"

#include <array>
#include <functional>
#include <optional>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ondrel::emulator {

enum class Family { nvme, sata };

// What a drive of the maker keeps across a power cycle: the firmware it starts (user firmware or
// loader) and the identity values that firmware reports.
struct FirmwareState {
    bool loader = false;
    std::string firmware_version;
    std::string configuration;
    std::string product_version;

    bool operator==(const FirmwareState& other) const
    {
        return loader == other.loader && firmware_version == other.firmware_version &&
               configuration == other.configuration && product_version == other.product_version;
    }
    bool operator!=(const FirmwareState& other) const { return !(*this == other); }
};

// The kinds of command whose answers take the drive different times.
enum class CommandKind {
    identify,  // NVMe Identify, ATA IDENTIFY DEVICE
    standard,  // SMART and log pages, and any other standard command
    vendor,    // the vendor-unique commands, the unlock handshake's among them
    firmware,  // a piece of a firmware download, a firmware commit
};

// How long a drive works on a command of each kind before it answers. Zero answers at once.
struct ServiceTimes {
    Milliseconds identify{0};
    Milliseconds standard{0};
    Milliseconds vendor{0};
    Milliseconds firmware{0};

    Milliseconds of(CommandKind kind) const;
};

// Durations of the order real drives show through the kernel's pass-through: an identify takes a
// few milliseconds, a SMART or log read and a vendor command (each step of the unlock handshake,
// a table read) some milliseconds, a firmware piece or commit some tens.
ServiceTimes typical_service_times();

// One command as it reached the drive, kept so tests can assert the exact bytes.
struct CapturedCommand {
    NVME_PASS_THROUGH_CMD nvme{};        // NVMe: the admin record as sent
    std::array<std::uint8_t, 16> cdb{};  // SATA: the command block
    std::uint8_t cdb_length = 0;
    int dxfer_direction = 0;
    unsigned int dxfer_len = 0;
    unsigned int timeout_ms = 0;
    int interface_id = 0;
    unsigned int max_sense_length = 0;
    std::vector<std::uint8_t> data_out;  // only when the drive captures data
};

class VirtualDrive {
public:
    VirtualDrive(Family family, std::string serial, std::string model, std::string firmware);
    virtual ~VirtualDrive() = default;
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;

    Family family() const { return family_; }
    const std::string& serial() const { return serial_; }
    const std::string& model() const { return model_; }
    const std::string& firmware() const { return firmware_; }

    FaultPlan& faults() { return faults_; }

    // A restart of the drive (vendor reboot, power cycle): the drive leaves the bus and comes
    // back when the bay lets it (NVMe: the next PCI rescan of its port; SATA: on its own a few
    // seconds later), unless it stays away.
    void restart();
    void set_restart_hook(std::function<void()> hook) { restart_hook_ = std::move(hook); }
    // What the drive does when it powers up again (firmware models override it).
    virtual void power_up() {}
    // The firmware state of a maker drive (nothing for a drive of another maker), and the drive
    // given such a state again (firmware models override both).
    virtual std::optional<FirmwareState> firmware_state() const { return std::nullopt; }
    virtual void restore_firmware_state(const FirmwareState& /*state*/) {}
    // Chances to come back that the drive lets pass after a restart; -1: it never comes back.
    int away_rounds = 0;
    // The node number the drive takes when it next appears (nvmeN or sgN), when that is free.
    std::optional<int> next_node_index;

    // A drive works on one command at a time: the bay holds this lock from the moment a command
    // reaches the drive until its answer is made, and only this one while the drive works.
    std::mutex& command_lock() { return command_mutex_; }
    // How long the drive works on each kind of command (nothing unless set).
    void set_service_times(const ServiceTimes& times);
    // Works on the command for its service time, slept through the process clock (a drive's work
    // is no point where a caller's time limit cancels it). Called with the command lock held.
    void work_on(const CommandView& command);

    // Commands received so far (and whether data sent to the drive is kept too).
    std::vector<CapturedCommand> captured() const;
    void clear_captured();
    void set_capture_data(bool keep) { capture_data_ = keep; }
    bool capture_data() const { return capture_data_; }
    void record(CapturedCommand command);

protected:
    // Which kind of command this is for the drive's family.
    virtual CommandKind kind_of(const CommandView& command) const = 0;

    std::string serial_;
    std::string model_;
    std::string firmware_;

private:
    Family family_;
    FaultPlan faults_;
    std::function<void()> restart_hook_;
    std::mutex command_mutex_;
    mutable std::mutex service_times_mutex_;
    ServiceTimes service_times_;  // guarded by service_times_mutex_
    mutable std::mutex captured_mutex_;
    std::vector<CapturedCommand> captured_;
    bool capture_data_ = false;
};

// Writes text into a fixed-width field padded with blanks (NVMe identify strings).
void put_padded(std::uint8_t* field, std::size_t width, const std::string& text);
// Writes text as an ATA string: blank padded, the two bytes of every word swapped.
void put_ata_string(std::uint8_t* field, std::size_t width, const std::string& text);

}  // namespace ondrel::emulator
