#pragma once
// A bay with one drive of every project and mode of both families, with the demo keys
// installed in the tool and given to the drives.

#include "demo/demo_keys.h"
#include "emulator/sata_family/sx_firmware.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "support/bay_fixture.h"
#include "utils/installed_keys.h"

class FamilyBayTest : public KeyedBayTest {
protected:
    // Adds an NVMe drive behind its own root port; answers its node.
    std::shared_ptr<ondrel::emulator::VtDrive> add_vt(ondrel::emulator::VtProject project,
                                                      ondrel::emulator::VtMode mode, const std::string& serial)
    {
        auto drive = ondrel::emulator::make_vt_drive(project, mode, serial, ondrel::emulator::demo_keys());
        const std::string index = std::to_string(next_port_++);
        const std::string bridge = "0000:00:1c." + index;
        bay->add_bridge(bridge);
        bay->add_nvme(drive, "0000:0" + index + ":00.0", bridge);
        return drive;
    }

    std::shared_ptr<ondrel::emulator::SxDrive> add_sx(ondrel::emulator::SxProject project,
                                                      ondrel::emulator::SxMode mode, const std::string& serial)
    {
        auto drive = ondrel::emulator::make_sx_drive(project, mode, serial, ondrel::emulator::demo_keys());
        bay->add_sata(drive, std::string("sd") + static_cast<char>('a' + next_disk_++));
        return drive;
    }

private:
    int next_port_ = 1;
    int next_disk_ = 0;
};
