#pragma once
// The drive bay the demo shows: the workstation's own system disk, NVMe drives of several
// projects (some behind a PEX 9733 switch), SATA drives, drives that run their loader and one
// drive of another maker that a scan must leave out.

#include "demo/demo_bay_choice.h"
#include "emulator/drive_bay.h"
#include "utils/keys.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ondrel::emulator {

enum class DemoMode { user, loader, foreign };

// One drive of the demo bay as a person would describe it.
struct DemoDrive {
    std::string serial;
    Family family = Family::nvme;
    DemoMode mode = DemoMode::user;
    std::string project;  // "P3", "P4", "K8", "N7", "S4", "S5", "S6"; empty for a foreign drive
    // An NVMe drive whose new firmware only starts after the computer restarts: after a download
    // it stays off the bus.
    bool activates_after_computer_restart = false;
};

// The firmware model of one demo drive: the family's model of its project and mode, or a
// standard drive of another maker.
std::shared_ptr<VirtualNvmeDrive> make_demo_nvme_drive(const DemoDrive& drive, const Keys& secrets);
std::shared_ptr<VirtualSataDrive> make_demo_sata_drive(const DemoDrive& drive, const Keys& secrets);

// The system disk first, then the drives on the bench.
const DemoDrive& demo_system_disk();
const std::vector<DemoDrive>& demo_bench_drives();

// A new bay with the drives above; the drives check unlocks against `secrets`.
std::shared_ptr<DriveBay> make_demo_bay(const Keys& secrets);

// The large bay: a service bay of 24 drives of the maker, on a workstation that starts from a
// SATA disk of the chipset (sda, sg0). Fourteen NVMe drives sit behind two PEX 9733 switches,
// seven on each, and ten SATA drives on an HBA, so the nodes run up to nvme13 and sg10. The
// demo bench's drives of the maker are among them.
inline constexpr std::size_t LARGE_BAY_NVME_DRIVES = 14;
inline constexpr std::size_t LARGE_BAY_SATA_DRIVES = 10;
const DemoDrive& large_bay_system_disk();
// The 24 drives: the NVMe drives in the order of their PCI addresses, then the SATA drives in
// the order of their disk names.
const std::vector<DemoDrive>& large_bay_drives();

// A new large bay whose drives take `times` over their commands (none: they answer at once).
std::shared_ptr<DriveBay> make_large_demo_bay(const Keys& secrets, const ServiceTimes& times = {});

// A new bay of the demo's choice. The large bay's drives take their typical times.
std::shared_ptr<DriveBay> make_chosen_demo_bay(DemoBayChoice choice, const Keys& secrets);

}  // namespace ondrel::emulator
