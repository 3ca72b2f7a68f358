/*
 * Decodes the command blocks a virtual drive captured into VendorCommand values, and gives the
 * SATA family tests a fixture that adds drives and opens sessions on them. vendor_commands keeps
 * the vendor blocks, and operations drops the two unlock codes from those, so a test can compare
 * just what a session did. A test that wants one step alone clears the captures right before it.
 */
#pragma once
// A bay with one drive of the SATA family, the demo keys installed, and the vendor commands the
// drive received decoded from their command blocks.

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_msic.h"
#include "disk/projects/sata_family/sx_user.h"
#include "demo/demo_keys.h"
#include "emulator/sata_family/sx_firmware.h"
#include "support/bay_fixture.h"
#include "utils/installed_keys.h"

#include <memory>
#include <vector>

struct VendorCommand {
    int code = 0;
    int sub = 0;
    std::uint64_t lba = 0;
    unsigned int length = 0;
    int direction = 0;  // SG_DXFER_*
};

inline std::uint64_t lba_of(const ondrel::emulator::CapturedCommand& command)
{
    const auto& cdb = command.cdb;
    // The 16-byte block interleaves the two LBA halves: bytes 8, 10 and 12 hold bits 0 to 23,
    // bytes 7, 9 and 11 hold bits 24 to 47. LBA 0x665544332211 has 0x11 at byte 8 and 0x44 at byte
    // 7.
    return std::uint64_t{cdb[8]} | std::uint64_t{cdb[10]} << 8 | std::uint64_t{cdb[12]} << 16 |
           std::uint64_t{cdb[7]} << 24 | std::uint64_t{cdb[9]} << 32 | std::uint64_t{cdb[11]} << 40;
}

// The vendor-unique commands among what the drive received, in order.
inline std::vector<VendorCommand> vendor_commands(const ondrel::emulator::VirtualDrive& drive)
{
    std::vector<VendorCommand> commands;
    for (const auto& captured : drive.captured()) {
        // The command sits at byte 14 in the 16-byte form but at byte 9 in the 12-byte form, so
        // the length is tested as well.
        if (captured.cdb_length != 16 || captured.cdb[14] != ondrel::ATA_VENDOR_COMMAND) {
            continue;
        }
        // Code and sub are the high and low byte of the feature register: 0x0F00 gives code 0x0F,
        // sub 0.
        commands.push_back(
            {captured.cdb[3], captured.cdb[4], lba_of(captured), captured.dxfer_len, captured.dxfer_direction});
    }
    return commands;
}

// The vendor commands other than the unlock handshake.
inline std::vector<VendorCommand> operations(const ondrel::emulator::VirtualDrive& drive)
{
    std::vector<VendorCommand> commands;
    for (const auto& command : vendor_commands(drive)) {
        if (command.code != ondrel::ATA_VU_PLAIN_TEXT_VERFIY && command.code != ondrel::ATA_VU_CIPHER_TEXT_VERIFY) {
            commands.push_back(command);
        }
    }
    return commands;
}

// Direction is left out of the comparison, so expected values can be written as code, sub, lba,
// length.
inline bool operator==(const VendorCommand& a, const VendorCommand& b)
{
    return a.code == b.code && a.sub == b.sub && a.lba == b.lba && a.length == b.length;
}

inline std::ostream& operator<<(std::ostream& out, const VendorCommand& command)
{
    return out << "(" << command.code << ", " << command.sub << ", 0x" << std::hex << command.lba << std::dec << ", "
               << command.length << ")";
}

class SataFamilyTest : public KeyedBayTest {
protected:
    // Adds a drive as the next /dev/sgN.
    std::shared_ptr<ondrel::emulator::SxDrive> add_drive(ondrel::emulator::SxProject project,
                                                         ondrel::emulator::SxMode mode = ondrel::emulator::SxMode::user)
    {
        // The number of drives added so far makes both names: SX-0 and sda first, then SX-1 and
        // sdb.
        auto drive = ondrel::emulator::make_sx_drive(project, mode, "SX-" + std::to_string(drives_.size()),
                                                     ondrel::emulator::demo_keys());
        bay->add_sata(drive, std::string("sd") + static_cast<char>('a' + drives_.size()));
        drive->set_capture_data(true);
        drives_.push_back(drive);
        return drive;
    }

    std::unique_ptr<ondrel::SxUser> open_user(const std::string& node = "/dev/sg0")
    {
        // The unlock runs inside the constructor, so a failed opening leaves this call as an
        // exception.
        return std::make_unique<ondrel::SxUser>(std::make_unique<ondrel::DiskBase>(node));
    }
    std::unique_ptr<ondrel::SxLoader> open_loader(const std::string& node = "/dev/sg0")
    {
        return std::make_unique<ondrel::SxLoader>(std::make_unique<ondrel::DiskBase>(node));
    }

private:
    std::vector<std::shared_ptr<ondrel::emulator::SxDrive>> drives_;
};
