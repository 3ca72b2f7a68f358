#include "emulator/virtual_drive.h"

#include <algorithm>

namespace ondrel::emulator {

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

void VirtualDrive::restart()
{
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
    std::copy_n(text.begin(), std::min(width, text.size()), field);
}

void put_ata_string(std::uint8_t* field, std::size_t width, const std::string& text)
{
    put_padded(field, width, text);
    for (std::size_t i = 0; i + 1 < width; i += 2) {
        std::swap(field[i], field[i + 1]);
    }
}

}  // namespace ondrel::emulator
