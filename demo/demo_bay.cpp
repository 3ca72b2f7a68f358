#include "demo/demo_bay.h"

#include "emulator/sata_family/sx_firmware.h"
#include "emulator/nvme_family/vt_firmware.h"

#include <stdexcept>

namespace ondrel::emulator {

namespace {

constexpr const char* FOREIGN_NVME_MODEL = "Generic NVMe SSD 512GB";
constexpr const char* FOREIGN_SATA_MODEL = "Generic SATA SSD 256GB";
constexpr std::uint16_t NVME_STATUS_ACTIVATION_NEEDS_CONVENTIONAL_RESET = 0x10B;

VtProject vt_project(const std::string& code)
{
    for (const VtProject project : {VtProject::p3, VtProject::p4, VtProject::k8, VtProject::n7}) {
        if (code == vt_project_code(project)) {
            return project;
        }
    }
    throw std::invalid_argument("no NVMe project " + code);
}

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

void add_nvme_on_root_port(DriveBay& bay, const DemoDrive& drive, const NvmeSlot& slot, const Keys& secrets)
{
    bay.add_bridge(slot.bridge);
    add_nvme_drive(bay, drive, slot, secrets);
}

}  // namespace

std::shared_ptr<VirtualNvmeDrive> make_demo_nvme_drive(const DemoDrive& drive, const Keys& secrets)
{
    if (drive.mode == DemoMode::foreign) {
        return std::make_shared<VirtualNvmeDrive>(drive.serial, FOREIGN_NVME_MODEL, "2B2QEXM7");
    }
    const VtMode mode = drive.mode == DemoMode::loader ? VtMode::loader : VtMode::user;
    auto made = make_vt_drive(vt_project(drive.project), mode, drive.serial, secrets);
    if (drive.activates_after_computer_restart) {
        made->activation_needs_power_cycle = true;
        made->commit_status = NVME_STATUS_ACTIVATION_NEEDS_CONVENTIONAL_RESET;
    }
    return made;
}

std::shared_ptr<VirtualSataDrive> make_demo_sata_drive(const DemoDrive& drive, const Keys& secrets)
{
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
    char next_disk = 'a';
    for (const DemoDrive& drive : demo_bench_drives()) {
        if (drive.family == Family::sata) {
            bay->add_sata(make_demo_sata_drive(drive, secrets), std::string("sd") + next_disk++);
            continue;
        }
        if (next_nvme == nvme_slots.size()) {
            throw std::logic_error("the demo bay has no free NVMe slot for " + drive.serial);
        }
        const NvmeSlot& slot = nvme_slots[next_nvme++];
        if (slot.bridge.rfind("0000:00:", 0) == 0) {
            add_nvme_on_root_port(*bay, drive, slot, secrets);
        } else {
            add_nvme_drive(*bay, drive, slot, secrets);
        }
    }
    return bay;
}

}  // namespace ondrel::emulator
