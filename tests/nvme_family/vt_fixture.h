#pragma once
// A bay with drives of the NVMe family, the demo keys installed, and a view of the vendor
// commands a drive received.

#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "disk/projects/nvme_family/vt_misc.h"
#include "disk/projects/nvme_family/vt_user.h"
#include "demo/demo_keys.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "support/bay_fixture.h"
#include "utils/installed_keys.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One vendor command as the drive saw it.
struct VendorCommand {
    std::uint8_t opcode;  // 0xF0 control, 0xF1 write, 0xF2 read
    int code;
    int sub;
    std::uint64_t lba;
    std::uint32_t length;
    ondrel::Bytes data_out;

    bool is(int code_, int sub_) const { return code == code_ && sub == sub_; }
};

class VtBayTest : public KeyedBayTest {
protected:
    // The drive at /dev/nvme<n>, n counting the drives added so far.
    std::shared_ptr<ondrel::emulator::VtDrive> add_vt(ondrel::emulator::VtProject project,
                                                      ondrel::emulator::VtMode mode = ondrel::emulator::VtMode::user,
                                                      const std::string& serial = "VT-0001")
    {
        auto drive = ondrel::emulator::make_vt_drive(project, mode, serial, ondrel::emulator::demo_keys());
        char bridge[16];
        char address[16];
        std::snprintf(bridge, sizeof bridge, "0000:00:%02x.0", 1 + added_);
        std::snprintf(address, sizeof address, "0000:%02x:00.0", 0x10 + added_);
        bay->add_bridge(bridge);
        bay->add_nvme(drive, address, bridge);
        ++added_;
        drive->set_capture_data(true);
        return drive;
    }

    static std::unique_ptr<ondrel::VtUser> open_user(const std::string& path = "/dev/nvme0")
    {
        return std::make_unique<ondrel::VtUser>(std::make_unique<ondrel::DiskBase>(path));
    }
    static std::unique_ptr<ondrel::VtLoader> open_loader(const std::string& path = "/dev/nvme0")
    {
        return std::make_unique<ondrel::VtLoader>(std::make_unique<ondrel::DiskBase>(path));
    }

    // The vendor commands the drive received since its capture was last cleared.
    static std::vector<VendorCommand> vendor_commands(const ondrel::emulator::VirtualDrive& drive)
    {
        std::vector<VendorCommand> commands;
        for (const auto& captured : drive.captured()) {
            const auto& c = captured.nvme;
            if (c.opcode < 0xF0) {
                continue;
            }
            commands.push_back({c.opcode, static_cast<int>(c.cdw12 >> 24), static_cast<int>((c.cdw12 >> 16) & 0xFF),
                                (static_cast<std::uint64_t>(c.cdw12 & 0xFFFF) << 32) | c.cdw13, c.data_len,
                                captured.data_out});
        }
        return commands;
    }

    // The vendor commands of one code.
    static std::vector<VendorCommand> commands_of(const ondrel::emulator::VirtualDrive& drive, int code)
    {
        std::vector<VendorCommand> found;
        for (const auto& command : vendor_commands(drive)) {
            if (command.code == code) {
                found.push_back(command);
            }
        }
        return found;
    }

    // Lock writes: the all-zero answer at lba 0.
    static std::size_t lock_writes(const ondrel::emulator::VirtualDrive& drive)
    {
        std::size_t count = 0;
        for (const auto& command : commands_of(drive, ondrel::NVME_VU_CIPHER_TEXT_VERIFY)) {
            count += command.lba == 0 ? 1 : 0;
        }
        return count;
    }

private:
    int added_ = 0;
};
