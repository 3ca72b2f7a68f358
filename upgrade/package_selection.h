#pragma once
// Choosing the one package entry that fits a drive (the Upgrade panel's `get_upgrade_files`):
// the loader identity record for drives that cannot tell their versions, the version gate of old
// K8 firmware, the walk over every package entry and "disk info" item, the checks of the chosen
// images and their decoding. Every step is logged; what the panel must show comes back as
// messages, in the order they appear.

#include "upgrade/package_map.h"
#include "upgrade/package_matching.h"
#include "upgrade/upgrade_records.h"
#include "utils/crypto_types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// Images larger than this are refused: no drive of the maker takes one.
inline constexpr std::size_t MAX_IMAGE_BYTES = 64 * 1024 * 1024;

// A message box of the panel: header "info", "warning", "error" or "information", and its text.
struct PanelMessage {
    std::string header;
    std::string body;
    bool operator==(const PanelMessage& other) const { return header == other.header && body == other.body; }
};

// What a drive looks like to the selection.
struct SelectionInput {
    DriveVersions drive;  // current configuration and versions, serial number
    std::string project;
    bool loader_mode = false;
    bool is_system_disk = false;
};

// The chosen entry, ready for a download.
struct UpgradeTarget {
    std::string package_path;
    Bytes binary;
    Bytes loader_binary;
    bool compatibility = true;
    bool different = false;
    bool keep_bbt = true;
    std::string upgraded_config;
    std::string upgraded_fw_ver;
    std::string upgraded_pv;
};

struct UpgradeSelection {
    DriveVersions drive;                  // the current values the selection ended with
    std::optional<UpgradeTarget> target;  // none: the panel stays blocked
    std::vector<PanelMessage> messages;
};

// Runs the selection. Failures that are not part of the selection's own outcomes (an invalid
// version expression, bad base64, an unreadable record) raise; the caller reports them as a
// preparation failure.
// `refused`: the packages discovery left out; when nothing fits, the panel says why each was.
UpgradeSelection get_upgrade_files(const PackageMap& packages, const SelectionInput& input,
                                   const UpgradeRecords& records, const UpgradeLog& log,
                                   const std::vector<RefusedPackage>& refused = {});

// The incompatibility warning shown with an incompatible entry.
std::string incompatibility_warning(bool keep_bbt);

}  // namespace ondrel
