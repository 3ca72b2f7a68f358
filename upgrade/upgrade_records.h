#pragma once
// The records an upgrade leaves in the folder "temp" of the working directory:
//  - the pending-upgrade record "check_" + serial number: configuration, firmware version and
//    product version of an upgrade whose product version is written after a computer restart;
//  - the loader identity record named by the serial number: "config_fw_pv" of a drive that was
//    lost between the two boots and will show up in its loader, where they cannot be read.
// Both are written through a temporary file and a rename, so a crash never leaves half a record.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class UpgradeRecords {
public:
    // `base` holds the folder "temp" (empty: the working directory).
    explicit UpgradeRecords(std::string serial_number, std::filesystem::path base = {});

    std::filesystem::path pending_path() const;
    std::filesystem::path loader_identity_path() const;

    // Whether anything is at the record's path: a record that cannot be read (a FIFO, a folder,
    // a device, a file too large) is not "no record", and reading it raises file_read_error.
    bool has_pending() const;
    // The record's lines (split at line feeds, as written: no empty last line).
    std::vector<std::string> read_pending() const;
    void write_pending(const std::string& config, const std::string& fw_ver, const std::string& pv) const;
    // Deletes the record when present; answers its full path (absolute, links resolved) or nothing.
    std::optional<std::filesystem::path> delete_pending() const;

    // As has_pending, for the loader identity record.
    bool has_loader_identity() const;
    // The record stripped of line breaks at both ends and split at "_"; a record that does not
    // split into exactly three texts raises std::runtime_error.
    std::vector<std::string> read_loader_identity() const;
    void write_loader_identity(const std::string& config, const std::string& fw_ver, const std::string& pv) const;
    void delete_loader_identity() const;

private:
    std::string serial_number_;
    std::filesystem::path folder_;
};

}  // namespace ondrel
