/*
 * Builds the emulated drive bays of the demo, a small bench and a large service bay. Static drive
 * descriptions are turned into firmware models by the two make functions, which choose between a
 * foreign drive and a maker's project in user or loader mode. The bay builders then place those
 * models on PCI slots or disk names. Bridges and switch ports are added before the drives that
 * name them, and drives are matched to slots by position, so the order of the drive lists decides
 * the addresses and disk names.
 */
#include "demo/demo_bay.h"

#include "emulator/sata_family/sx_firmware.h"
#include "emulator/nvme_family/vt_firmware.h"

#include <cstdio>
#include <stdexcept>

namespace ondrel::emulator {

namespace {

constexpr const char* FOREIGN_NVME_MODEL = "Generic NVMe SSD 512GB";
constexpr const char* FOREIGN_SATA_MODEL = "Generic SATA SSD 256GB";
// The NVMe status code type sits above the eight bits of the status code: type 1 and code 0x0B
// give 0x10B.
constexpr std::uint16_t NVME_STATUS_ACTIVATION_NEEDS_CONVENTIONAL_RESET = 0x10B;

// Compares the text with the code of each listed project, so a new project must join this list to
// be found. An unknown or empty code throws instead of falling back to a default.
VtProject vt_project(const std::string& code)
{
    for (const VtProject project : {VtProject::p3, VtProject::p4, VtProject::k8, VtProject::n7}) {
        if (code == vt_project_code(project)) {
            return project;
        }
    }
    throw std::invalid_argument("no NVMe project " + code);
}

// Matches the exact upper-case codes only; an empty or unknown one throws std::invalid_argument.
SxProject sx_project(const std::string& code)
{
    if (code == "S4") {
        return SxProject::s4;
    }
    if (code == "S5") {
        return SxProject::s5;
    }
    if (code == "S6") {
        return SxProject::s6;
    }
    throw std::invalid_argument("no SATA project " + code);
}

// NVMe drives and where they sit: a root port each, or a port of the PEX 9733 switch.
struct NvmeSlot {
    std::string address;
    std::string bridge;
};

// Adds the switch from the top down, each parent before the port that names it: root port 00:1b.0,
// upstream port 05:00.0, then downstream ports 06:08.0 and 06:09.0. Those two are the bridges of
// the last two NVMe slots in make_demo_bay, so the addresses must stay the same in both places.
void add_switch(DriveBay& bay)
{
    bay.add_bridge("0000:00:1b.0");
    bay.add_switch_port("0000:05:00.0", "0000:00:1b.0");
    bay.add_switch_port("0000:06:08.0", "0000:05:00.0");
    bay.add_switch_port("0000:06:09.0", "0000:05:00.0");
}

void add_nvme_drive(DriveBay& bay, const DemoDrive& drive, const NvmeSlot& slot, const Keys& secrets)
{
    bay.add_nvme(make_demo_nvme_drive(drive, secrets), slot.address, slot.bridge);
}

// For a slot whose bridge is a root port used by no other slot: the bridge is added here, just
// before its drive. Slots behind a switch go straight to add_nvme_drive, because their bridge
// already exists.
void add_nvme_on_root_port(DriveBay& bay, const DemoDrive& drive, const NvmeSlot& slot, const Keys& secrets)
{
    bay.add_bridge(slot.bridge);
    add_nvme_drive(bay, drive, slot, secrets);
}

// The large bay's switches: a root port, the switch's upstream port on the bus below it and seven
// downstream ports, one NVMe drive on the bus below each.
struct SwitchLayout {
    std::string root_port;
    int upstream_bus;
};

constexpr int DRIVES_PER_SWITCH = 7;

std::string bus_address(int bus, int device)
{
    // An address such as 0000:06:08.0 takes 12 characters and the terminator, which fits as long
    // as bus and device stay within two hex digits.
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.0", bus, device);
    return text;
}

// The NVMe slots behind the switch, in address order.
std::vector<NvmeSlot> add_large_switch(DriveBay& bay, const SwitchLayout& layout)
{
    const std::string upstream = bus_address(layout.upstream_bus, 0);
    bay.add_bridge(layout.root_port);
    bay.add_switch_port(upstream, layout.root_port);
    std::vector<NvmeSlot> slots;
    for (int port = 0; port < DRIVES_PER_SWITCH; ++port) {
        // The downstream ports share the bus after the upstream one, and each drive gets a bus of
        // its own after that. With upstream bus 0x05, port 0 is 0000:06:08.0 with its drive at
        // 0000:07:00.0, and port 6 is 0000:06:0e.0 with its drive at 0000:0d:00.0. One switch thus
        // takes nine buses in a row, which the layouts of other switches must leave free.
        const std::string downstream = bus_address(layout.upstream_bus + 1, 8 + port);
        bay.add_switch_port(downstream, upstream);
        slots.push_back({bus_address(layout.upstream_bus + 2 + port, 0), downstream});
    }
    return slots;
}

// The maker drives of the demo bench, and the large bay's own drives of each generation.
std::vector<DemoDrive> bench_drives_of(Family family)
{
    std::vector<DemoDrive> drives;
    for (const DemoDrive& drive : demo_bench_drives()) {
        // Foreign drives are left out, so the large bay holds only drives of the maker.
        if (drive.family == family && drive.mode != DemoMode::foreign) {
            drives.push_back(drive);
        }
    }
    return drives;
}

std::vector<DemoDrive> make_large_bay_drives()
{
    // Keeps all NVMe drives ahead of the SATA drives. The five from the bench and nine more make
    // 14, one for each slot of the two switches; three from the bench and seven more make the 10
    // SATA drives. Adding a drive to the bench therefore changes these sums too, and the constants
    // in the header have to follow.
    std::vector<DemoDrive> drives = bench_drives_of(Family::nvme);
    const std::vector<DemoDrive> more_nvme = {
        {"P4A24050001201", Family::nvme, DemoMode::user, "P4"},
        {"P4A24050001202", Family::nvme, DemoMode::user, "P4"},
        {"P4A24050001203", Family::nvme, DemoMode::user, "P4"},
        {"K8C24020000511", Family::nvme, DemoMode::user, "K8"},
        {"K8C24020000512", Family::nvme, DemoMode::loader, "K8"},
        {"N7A23400000871", Family::nvme, DemoMode::user, "N7"},
        {"N7A23400000872", Family::nvme, DemoMode::user, "N7"},
        {"P3B22100003107", Family::nvme, DemoMode::user, "P3"},
        {"P3B22100003108", Family::nvme, DemoMode::loader, "P3"},
    };
    drives.insert(drives.end(), more_nvme.begin(), more_nvme.end());
    const std::vector<DemoDrive> bench_sata = bench_drives_of(Family::sata);
    drives.insert(drives.end(), bench_sata.begin(), bench_sata.end());
    const std::vector<DemoDrive> more_sata = {
        {"S5E23180005120", Family::sata, DemoMode::user, "S5"},
        {"S5E23180005121", Family::sata, DemoMode::user, "S5"},
        {"S5E23180005122", Family::sata, DemoMode::user, "S5"},
        {"S6F23410002230", Family::sata, DemoMode::user, "S6"},
        {"S6F23410002231", Family::sata, DemoMode::user, "S6"},
        {"S4D22050008840", Family::sata, DemoMode::user, "S4"},
        {"S4D22050008841", Family::sata, DemoMode::loader, "S4"},
    };
    drives.insert(drives.end(), more_sata.begin(), more_sata.end());
    return drives;
}

}  // namespace

std::shared_ptr<VirtualNvmeDrive> make_demo_nvme_drive(const DemoDrive& drive, const Keys& secrets)
{
    // Has to come before the project lookup: a foreign drive has an empty project, for which
    // vt_project would throw.
    if (drive.mode == DemoMode::foreign) {
        return std::make_shared<VirtualNvmeDrive>(drive.serial, FOREIGN_NVME_MODEL, "2B2QEXM7");
    }
    const VtMode mode = drive.mode == DemoMode::loader ? VtMode::loader : VtMode::user;
    auto made = make_vt_drive(vt_project(drive.project), mode, drive.serial, secrets);
    // Both settings go together: the commit answers with the status that asks for a reset, and the
    // drive then waits for a power cycle. This applies to maker drives only, as foreign ones have
    // returned above.
    if (drive.activates_after_computer_restart) {
        made->activation_needs_power_cycle = true;
        made->commit_status = NVME_STATUS_ACTIVATION_NEEDS_CONVENTIONAL_RESET;
    }
    return made;
}

std::shared_ptr<VirtualSataDrive> make_demo_sata_drive(const DemoDrive& drive, const Keys& secrets)
{
    // Returns before sx_project, which would throw on the empty project of a foreign drive.
    if (drive.mode == DemoMode::foreign) {
        return std::make_shared<VirtualSataDrive>(drive.serial, FOREIGN_SATA_MODEL, "SBFM61.3");
    }
    const SxMode mode = drive.mode == DemoMode::loader ? SxMode::loader : SxMode::user;
    return make_sx_drive(sx_project(drive.project), mode, drive.serial, secrets);
}

const DemoDrive& demo_system_disk()
{
    static const DemoDrive drive{"P4A22310000417", Family::nvme, DemoMode::user, "P4"};
    return drive;
}

const std::vector<DemoDrive>& demo_bench_drives()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order within each family matters: NVMe drives fill the slots of make_demo_bay in turn,
    // and SATA drives become sda to sdd.
    static const std::vector<DemoDrive> drives = {
        {"P3B21450002281", Family::nvme, DemoMode::user, "P3", true},
        {"K8C23080001063", Family::nvme, DemoMode::user, "K8"},
        {"N7A22470000352", Family::nvme, DemoMode::user, "N7"},
        {"P4A23120000925", Family::nvme, DemoMode::user, "P4"},
        {"P4A23120000931", Family::nvme, DemoMode::loader, "P4"},
        {"S5E22390004410", Family::sata, DemoMode::user, "S5"},
        {"S4D21160007735", Family::sata, DemoMode::user, "S4"},
        {"S6F23020001184", Family::sata, DemoMode::loader, "S6"},
        {"GS2304A0919", Family::sata, DemoMode::foreign, ""},
    };
    return drives;
}

std::shared_ptr<DriveBay> make_demo_bay(const Keys& secrets)
{
    auto bay = DriveBay::create();
    add_nvme_on_root_port(*bay, demo_system_disk(), {"0000:01:00.0", "0000:00:1d.0"}, secrets);
    bay->add_mount("/dev/nvme0n1p1", "/boot", "vfat");
    bay->add_mount("/dev/nvme0n1p2", "/");

    // The bench: three NVMe drives on root ports, two behind the switch, SATA drives on the
    // chipset's ports.
    const std::vector<NvmeSlot> nvme_slots = {{"0000:02:00.0", "0000:00:1c.0"},
                                              {"0000:03:00.0", "0000:00:1c.4"},
                                              {"0000:04:00.0", "0000:00:1c.5"},
                                              {"0000:07:00.0", "0000:06:08.0"},
                                              {"0000:08:00.0", "0000:06:09.0"}};
    add_switch(*bay);
    std::size_t next_nvme = 0;
    // Letters are handed out to SATA drives only; the system disk is an NVMe drive, so sda is free
    // for the bench.
    char next_disk = 'a';
    for (const DemoDrive& drive : demo_bench_drives()) {
        if (drive.family == Family::sata) {
            bay->add_sata(make_demo_sata_drive(drive, secrets), std::string("sd") + next_disk++);
            continue;
        }
        // The bench has five NVMe drives for five slots; a sixth in the list stops here instead of
        // reading past the end of the slots.
        if (next_nvme == nvme_slots.size()) {
            throw std::logic_error("the demo bay has no free NVMe slot for " + drive.serial);
        }
        const NvmeSlot& slot = nvme_slots[next_nvme++];
        // True when the bridge address begins with 0000:00:, that is, when it sits on bus 0 and is
        // a root port still to be added. 0000:00:1c.4 passes the test; 0000:06:08.0 does not, as
        // add_switch has already added it.
        if (slot.bridge.rfind("0000:00:", 0) == 0) {
            add_nvme_on_root_port(*bay, drive, slot, secrets);
        } else {
            add_nvme_drive(*bay, drive, slot, secrets);
        }
    }
    return bay;
}

const DemoDrive& large_bay_system_disk()
{
    static const DemoDrive drive{"S5E21050000118", Family::sata, DemoMode::user, "S5"};
    return drive;
}

const std::vector<DemoDrive>& large_bay_drives()
{
    // Copies the bench's drives on the first call, including the restart flag of its first P3
    // drive, so that drive behaves the same in both bays.
    static const std::vector<DemoDrive> drives = make_large_bay_drives();
    return drives;
}

std::shared_ptr<DriveBay> make_large_demo_bay(const Keys& secrets, const ServiceTimes& times)
{
    auto bay = DriveBay::create();
    // Sets the times before a drive joins the bay and hands the same pointer on. The parameter is
    // generic because NVMe and SATA drives have different pointer types.
    const auto timed = [&times](auto drive) {
        drive->set_service_times(times);
        return drive;
    };
    bay->add_sata(timed(make_demo_sata_drive(large_bay_system_disk(), secrets)), "sda");
    bay->add_mount("/dev/sda1", "/boot", "vfat");
    bay->add_mount("/dev/sda2", "/");

    std::vector<NvmeSlot> slots = add_large_switch(*bay, {"0000:00:1b.0", 0x05});
    // The first switch takes buses 0x05 to 0x0d and this one 0x10 to 0x18, so they stay apart from
    // each other and from bus 0x20 below. Appending its slots second keeps the whole list in
    // address order.
    const std::vector<NvmeSlot> second = add_large_switch(*bay, {"0000:00:1c.0", 0x10});
    slots.insert(slots.end(), second.begin(), second.end());
    bay->add_bridge("0000:00:1d.0");
    bay->add_pci_function("0000:20:00.0", "0000:00:1d.0",
                          "Serial Attached SCSI controller: Device 1fff:0097 (rev 02)");  // the HBA

    std::size_t next_slot = 0;
    // The system disk already holds sda, so the ten SATA drives become sdb to sdk.
    char next_disk = 'b';
    for (const DemoDrive& drive : large_bay_drives()) {
        if (drive.family == Family::nvme) {
            // Checked access: more NVMe drives than the 14 slots would throw std::out_of_range.
            const NvmeSlot& slot = slots.at(next_slot++);
            bay->add_nvme(timed(make_demo_nvme_drive(drive, secrets)), slot.address, slot.bridge);
        } else {
            bay->add_sata(timed(make_demo_sata_drive(drive, secrets)), std::string("sd") + next_disk++);
        }
    }
    return bay;
}

std::shared_ptr<DriveBay> make_chosen_demo_bay(DemoBayChoice choice, const Keys& secrets)
{
    return choice == DemoBayChoice::large ? make_large_demo_bay(secrets, typical_service_times())
                                          : make_demo_bay(secrets);
}

}  // namespace ondrel::emulator
