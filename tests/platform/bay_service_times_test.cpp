// Drives that take their time: each command is worked on for the service time of its kind, slept
// through the process clock, before the drive answers.
#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "emulator/firmware_image.h"
#include "support/bay_fixture.h"

#include <functional>

using namespace ondrel;

namespace {

// Four different times, so every sleep tells which kind the drive took the command for.
emulator::ServiceTimes distinct_times()
{
    emulator::ServiceTimes times;
    times.identify = Milliseconds(1);
    times.standard = Milliseconds(2);
    times.vendor = Milliseconds(3);
    times.firmware = Milliseconds(4);
    return times;
}

}  // namespace

class BayServiceTimes : public BayTest {};

TEST_F(BayServiceTimes, EachCommandTakesTheTimeOfItsKind)
{
    auto nvme = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    auto sata = add_sata("S1", "sda");
    nvme->set_service_times(distinct_times());
    sata->set_service_times(distinct_times());
    const struct {
        const char* what;
        emulator::VirtualDrive& drive;
        std::function<void(DiskBase&)> send;
        Milliseconds each;
        bool refused = false;  // a standard drive refuses vendor commands, after working on them
    } cases[] = {
        {"NVMe Identify", *nvme, [](DiskBase& base) { base.read_identify(); }, Milliseconds(1)},
        {"NVMe Get Log Page (SMART)", *nvme, [](DiskBase& base) { base.read_smart(); }, Milliseconds(2)},
        {"NVMe vendor opcode", *nvme,
         [](DiskBase& base) { base.ctrl_vendor(NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0); }, Milliseconds(3), true},
        {"NVMe Firmware Image Download and Commit", *nvme,
         [](DiskBase& base) {
             base.download_microcode(emulator::make_firmware_image({"2.0", "CFG"}), "PV");
         },
         Milliseconds(4)},
        {"ATA IDENTIFY DEVICE", *sata, [](DiskBase& base) { base.read_identify(); }, Milliseconds(1)},
        {"ATA SMART READ DATA", *sata, [](DiskBase& base) { base.read_smart(); }, Milliseconds(2)},
        {"ATA vendor command", *sata, [](DiskBase& base) { base.ctrl_vendor(ATA_VU_PLAIN_TEXT_VERFIY, 0, 0); },
         Milliseconds(3), true},
    };
    for (const auto& item : cases) {
        DiskBase base(bay->node_of(item.drive));
        item.drive.clear_captured();
        clock->clear();
        if (item.refused)
            EXPECT_ANY_THROW(item.send(base)) << item.what;
        else
            EXPECT_NO_THROW(item.send(base)) << item.what;
        const std::size_t commands = item.drive.captured().size();
        ASSERT_GT(commands, 0u) << item.what;
        EXPECT_EQ(clock->sleeps(), std::vector<Milliseconds>(commands, item.each)) << item.what;
    }
}
