/*
 * Checks how DiskDriver chooses a bus from a path, sends commands and handles failures, and how
 * time_out limits a piece of work. The driver tests add emulated drives to the bay, plant faults
 * on them and then count the commands the drive captured and the sleeps on the test clock.
 * Captured commands and sleeps add up within a test, so both are cleared before a second
 * measurement. The time_out tests use no bay, and the first of them installs a clock of its own.
 */
#include "support/bay_fixture.h"
#include "disk/disk_cmd.h"
#include "disk/disk_driver.h"
#include "disk/platform/device.h"
#include "disk/time_out.h"

#include <chrono>
#include <future>
#include <memory>
#include <system_error>

using namespace ondrel;

class DiskDriverTest : public BayTest {};

// No drive has been added, so the answer must come from the path alone. A PCI device path in sysfs
// counts as NVMe, and an unknown name gives an empty result rather than an exception.
TEST_F(DiskDriverTest, BusTypeFollowsThePath)
{
    EXPECT_EQ(device::query_bus_type("/dev/nvme0"), "NVME");
    EXPECT_EQ(device::query_bus_type("/dev/nvme0n1"), "NVME");
    EXPECT_EQ(device::query_bus_type("/sys/devices/pci0000:00/0000:00:1d.0/0000:3b:00.0"), "NVME");
    EXPECT_EQ(device::query_bus_type("/dev/sda"), "SCSI");
    EXPECT_EQ(device::query_bus_type("/dev/sg3"), "SCSI");
    EXPECT_EQ(device::query_bus_type("/dev/hda"), std::nullopt);
}

TEST_F(DiskDriverTest, ConstructionBindsByBusAndFailsCleanly)
{
    add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    add_sata("S1", "sda");
    // The node exists, so opening it fails because of its bus type and not because it is missing.
    bay->add_dev_node("hda");

    EXPECT_EQ(DiskDriver("/dev/nvme0").bus_type(), "NVME");
    EXPECT_EQ(DiskDriver("/dev/nvme0n1").bus_type(), "NVME");
    EXPECT_EQ(DiskDriver("/dev/sg0").bus_type(), "SCSI");
    EXPECT_EQ(DiskDriver("/dev/sda").bus_type(), "SCSI");

    try {
        DiskDriver missing("/dev/nvme7");
        ADD_FAILURE();
    } catch (const report_driver_error& error) {
        EXPECT_EQ(error.code().number(), 1);
    }
    try {
        DiskDriver other("/dev/hda");
        ADD_FAILURE();
    } catch (const report_tool_error& error) {
        EXPECT_STREQ(error.what(), "Tool report error(unsupported driver bus type (None))");
    }
    // Every node opened above was closed again.
    const int next = device::open_device("/dev/hda");
    device::close_device(next);
    EXPECT_GT(next, 0);
}

TEST_F(DiskDriverTest, TransientIoFailuresAreRepeatedEveryTwoSecondsUpTo45Attempts)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    DiskDriver driver("/dev/nvme0");
    std::vector<std::uint8_t> data(4096);

    // The last value is the number of times the fault strikes. Three failures and one success make
    // four captured commands with three waits between them.
    drive->faults().add({emulator::FaultKind::io_error, 5, nullptr, 0, 3});
    driver.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, data, NVME_FLAGS_DATA_IN);
    EXPECT_EQ(drive->captured().size(), 4u);
    EXPECT_EQ(clock->sleeps(), std::vector<Milliseconds>(3, Milliseconds(2000)));

    // Both records are cleared so that the counts below belong to the second call alone.
    drive->clear_captured();
    clock->clear();
    // With -1 the fault never runs out, so the driver gives up after 45 attempts. There is no wait
    // after the last one: 44 waits of 2000 ms make 88000 ms.
    drive->faults().add({emulator::FaultKind::io_error, 5, nullptr, 0, -1});
    EXPECT_THROW(driver.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, data, NVME_FLAGS_DATA_IN), report_io_error);
    EXPECT_EQ(drive->captured().size(), 45u);
    EXPECT_EQ(clock->sleeps().size(), 44u);
    EXPECT_EQ(clock->slept(), Milliseconds(88000));
}

// Only the transient I/O error is repeated. An errno from the ioctl arrives as a std::system_error
// with its value kept, and a drive status arrives as report_driver_error.
TEST_F(DiskDriverTest, OtherFailuresReachTheCallerAtOnce)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    DiskDriver driver("/dev/nvme0");
    drive->faults().add({emulator::FaultKind::ioctl_errno, ENODEV});
    try {
        driver.pass_through(NVME_VENDOR_COMMAND, 0x0303, 0, Buffer(), NVME_FLAGS_DATA_NONE);
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENODEV);
    }
    drive->faults().add({emulator::FaultKind::nvme_status, 0x4006});
    EXPECT_THROW(driver.pass_through(NVME_VENDOR_COMMAND, 0x0303, 0, Buffer(), NVME_FLAGS_DATA_NONE),
                 report_driver_error);
    // One captured command per call and no sleep show that neither failure was repeated.
    EXPECT_EQ(drive->captured().size(), 2u);
    EXPECT_TRUE(clock->sleeps().empty());
    // The driver stays usable after a failure.
    std::vector<std::uint8_t> data(4096);
    EXPECT_NO_THROW(driver.pass_through(NVME_ADMIN_IDENTIFY, 0, 0, data, NVME_FLAGS_DATA_IN));
}

TEST_F(DiskDriverTest, ADriverWhoseNodeWentAwayStillClosesQuietly)
{
    auto drive = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    {
        // The inner block makes the destructor run while the node is already gone. An exception
        // leaving a destructor would end the process, so reaching the line after the block is the
        // check.
        DiskDriver driver("/dev/nvme0");
        bay->write_file(bay->port_of(*drive) + "/remove", "1");
        EXPECT_THROW(driver.pass_through(NVME_VENDOR_COMMAND, 0x0303, 0, Buffer(), 0), std::system_error);
    }
    SUCCEED();
}

TEST_F(DiskDriverTest, SataDrivesHaveNoPortAndNvmeDrivesFindTheirs)
{
    auto nvme = add_nvme("N1", "0000:03:00.0", "0000:00:1c.4");
    add_sata("S1", "sda");
    EXPECT_EQ(DiskDriver("/dev/sg0").get_port_name(), std::nullopt);
    EXPECT_EQ(DiskDriver("/dev/nvme0").get_port_name(), "/sys/devices/pci0000:00/0000:00:1c.4/0000:03:00.0");
    // The optional argument asks about another node than the driver's own. No such controller
    // exists, so the result is empty even though the driver itself has a port.
    EXPECT_EQ(DiskDriver("/dev/nvme0").get_port_name(std::string("/dev/nvme5")), std::nullopt);
}

TEST(TimeOut, CallerRegainsControlAtTheLimitWithNoResult)
{
    // Scaled by 0.001, the limit of 10000 ms passes in about 10 ms of real time.
    install_clock(std::make_shared<ScaledClock>(0.001));
    std::promise<void> release;
    auto released = release.get_future().share();
    // The body's next step after its release: stopped (true) or carried on (false).
    auto stopped = std::make_shared<std::promise<bool>>();
    auto outcome = stopped->get_future();
    // The body can still be running after time_out has returned, so it captures shared handles by
    // value instead of references to locals. It blocks until released, which guarantees that the
    // limit is reached first.
    const auto result = time_out(Milliseconds(10000), [released, stopped] {
        released.wait();
        try {
            sleep_for(Milliseconds(1));
        } catch (const operation_cancelled&) {
            stopped->set_value(true);
            // Rethrown so that the cancellation still ends the body after it has been recorded.
            throw;
        }
        stopped->set_value(false);
        return 1;
    });
    EXPECT_EQ(result, std::nullopt);
    // Released only after time_out has returned, so the body's sleep comes after it was abandoned
    // and has to notice that.
    release.set_value();
    // The limit only turns a body that never takes its step into a failure instead of a hang.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the body took its step";
    EXPECT_TRUE(outcome.get()) << "the abandoned body stops at its next step";
    // The installed clock is shared by the whole process, so the real one is put back for the
    // tests that follow.
    install_clock(std::make_shared<RealClock>());
}

// A body that finishes in time hands over its value, and an exception it throws reaches the caller
// with its type intact.
TEST(TimeOut, ResultsAndOtherErrorsPassThrough)
{
    EXPECT_EQ(time_out(Milliseconds(10000), [] { return 7; }), 7);
    EXPECT_THROW(time_out(Milliseconds(10000), []() -> int { throw report_driver_error(1); }), report_driver_error);
}
