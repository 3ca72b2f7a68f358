/*
 * Holds what the drive models have in common: identity strings, the log of captured commands,
 * simulated working time and the restart. Subclasses classify a command through kind_of, and
 * work_on turns that kind into a sleep on the process clock. The captured commands and the service
 * times have a mutex each, so reading one does not wait for the other.
 */
#include "emulator/virtual_drive.h"

#include <algorithm>

namespace ondrel::emulator {

Milliseconds ServiceTimes::of(CommandKind kind) const
{
    switch (kind) {
    case CommandKind::identify:
        return identify;
    case CommandKind::vendor:
        return vendor;
    case CommandKind::firmware:
        return firmware;
    case CommandKind::standard:
        break;
    }
    return standard;
}

ServiceTimes typical_service_times()
{
    ServiceTimes times;
    times.identify = Milliseconds(3);
    times.standard = Milliseconds(5);
    times.vendor = Milliseconds(5);
    times.firmware = Milliseconds(20);
    return times;
}

VirtualDrive::VirtualDrive(Family family, std::string serial, std::string model, std::string firmware)
    : serial_(std::move(serial)), model_(std::move(model)), firmware_(std::move(firmware)), family_(family)
{}

std::vector<CapturedCommand> VirtualDrive::captured() const
{
    std::lock_guard<std::mutex> lock(captured_mutex_);
    return captured_;
}

void VirtualDrive::clear_captured()
{
    std::lock_guard<std::mutex> lock(captured_mutex_);
    captured_.clear();
}

void VirtualDrive::set_service_times(const ServiceTimes& times)
{
    std::lock_guard<std::mutex> lock(service_times_mutex_);
    service_times_ = times;
}

void VirtualDrive::work_on(const CommandView& command)
{
    // The lock covers only the lookup, so set_service_times need not wait until the drive has
    // finished its sleep.
    Milliseconds duration{0};
    {
        std::lock_guard<std::mutex> lock(service_times_mutex_);
        duration = service_times_.of(kind_of(command));
    }
    if (duration > Milliseconds(0)) {
        ondrel::clock().sleep_for(duration);
    }
}

void VirtualDrive::restart()
{
    // A hook takes the restart over completely; power_up is called from here only when none is
    // set.
    if (restart_hook_) {
        restart_hook_();
    } else {
        power_up();
    }
}

void VirtualDrive::record(CapturedCommand command)
{
    std::lock_guard<std::mutex> lock(captured_mutex_);
    captured_.push_back(std::move(command));
}

void put_padded(std::uint8_t* field, std::size_t width, const std::string& text)
{
    std::fill(field, field + width, static_cast<std::uint8_t>(' '));
    // Longer text is cut at the width, and no terminating zero is written.
    std::copy_n(text.begin(), std::min(width, text.size()), field);
}

void put_ata_string(std::uint8_t* field, std::size_t width, const std::string& text)
{
    put_padded(field, width, text);
    // "SX5" in a field of 4 is padded to "SX5 " and stored as "XS 5"; the last byte of an odd
    // width stays in place.
    for (std::size_t i = 0; i + 1 < width; i += 2) {
        std::swap(field[i], field[i + 1]);
    }
}

}  // namespace ondrel::emulator
