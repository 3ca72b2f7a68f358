/*
 * Gives each test its own emulated drive bay and clock by installing them in place of the
 * process-wide ones, then replaces both afterwards so that nothing leaks into the next test. The
 * helpers create drives, plug them into the bay and return them shared, so a test can still change
 * a drive after the bay has it. A derived fixture that overrides SetUp must call the base's first,
 * since `bay` is null until then.
 */
#pragma once

#include "demo/demo_keys.h"
#include "emulator/drive_bay.h"
#include "emulator/virtual_clock.h"
#include "utils/installed_keys.h"

#include <gtest/gtest.h>

// A fresh bay and a virtual clock for every test.
class BayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bay = ondrel::emulator::DriveBay::create();
        bay->install();
        clock = std::make_shared<ondrel::emulator::VirtualClock>();
        ondrel::install_clock(clock);
    }
    void TearDown() override
    {
        // A new bay without the test's drives takes over, so later code cannot reach them through
        // the installed one.
        ondrel::emulator::DriveBay::create()->install();
        ondrel::install_clock(std::make_shared<ondrel::RealClock>());
    }

    std::shared_ptr<ondrel::emulator::VirtualNvmeDrive> add_nvme(const std::string& serial, const std::string& address,
                                                                 const std::string& bridge)
    {
        auto drive = std::make_shared<ondrel::emulator::VirtualNvmeDrive>(serial, "NVMe Model", "1.0");
        // The bridge is registered before the drive that names it as its parent.
        bay->add_bridge(bridge);
        bay->add_nvme(drive, address, bridge);
        return drive;
    }

    std::shared_ptr<ondrel::emulator::VirtualSataDrive> add_sata(const std::string& serial, const std::string& disk)
    {
        auto drive = std::make_shared<ondrel::emulator::VirtualSataDrive>(serial, "SATA Model", "1.0");
        bay->add_sata(drive, disk);
        return drive;
    }

    std::shared_ptr<ondrel::emulator::DriveBay> bay;
    std::shared_ptr<ondrel::emulator::VirtualClock> clock;
};

// A bay test with the demo keys installed in the tool (the bay's maker drives share them).
class KeyedBayTest : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        ondrel::install_keys(ondrel::emulator::demo_keys());
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp: the keys are reset to a default Keys first, then the
        // bay and clock go.
        ondrel::install_keys(ondrel::Keys{});
        BayTest::TearDown();
    }
};
