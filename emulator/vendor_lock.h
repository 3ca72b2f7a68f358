#pragma once
// The unlock gate of a maker's drive: it hands out a random challenge, checks the host's
// answer against the secrets the firmware shares, and keeps vendor commands closed otherwise.

#include "utils/keys.h"

#include <cstddef>
#include <cstdint>
#include <random>

namespace ondrel::emulator {

class VendorLock {
public:
    explicit VendorLock(const Keys& secrets);

    // Fills `data` with a fresh challenge and forgets any earlier one.
    void issue_challenge(std::uint8_t* data, std::size_t size);
    // NVMe: the first 4096 bytes must be the XTS-AES-256 data unit of the challenge.
    bool answer_nvme(const std::uint8_t* answer, std::size_t size);
    // SATA: the 512 bytes must be the AES-256-ECB blocks of the challenge.
    bool answer_sata(const std::uint8_t* answer, std::size_t size);

    void lock() { unlocked_ = false; }
    bool unlocked() const { return unlocked_; }
    int unlock_count() const { return unlock_count_; }
    void set_secrets(const Keys& secrets) { secrets_ = secrets; }

private:
    bool accept(bool correct);

    Keys secrets_;
    Bytes challenge_;
    bool unlocked_ = false;
    int unlock_count_ = 0;
    std::mt19937 random_;
};

// True when every byte is zero.
bool all_zero(const std::uint8_t* data, std::size_t size);

}  // namespace ondrel::emulator
