#include "emulator/vendor_lock.h"

#include "utils/aes_ecb.h"
#include "utils/aes_xts.h"

#include <algorithm>

namespace ondrel::emulator {

VendorLock::VendorLock(const Keys& secrets) : secrets_(secrets), random_(std::random_device{}()) {}

void VendorLock::issue_challenge(std::uint8_t* data, std::size_t size)
{
    challenge_.resize(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& value : challenge_) {
        value = static_cast<std::uint8_t>(byte(random_));
    }
    std::copy(challenge_.begin(), challenge_.end(), data);
}

bool VendorLock::answer_nvme(const std::uint8_t* answer, std::size_t size)
{
    if (challenge_.size() != 4096 || size < 4096 || !secrets_.nvme_unlock_data_key || !secrets_.nvme_unlock_tweak_key ||
        !secrets_.nvme_unlock_tweak) {
        return accept(false);
    }
    const XTSAES cipher(*secrets_.nvme_unlock_data_key, *secrets_.nvme_unlock_tweak_key, *secrets_.nvme_unlock_tweak);
    const Bytes expected = cipher.encrypt(challenge_);
    return accept(std::equal(expected.begin(), expected.end(), answer));
}

bool VendorLock::answer_sata(const std::uint8_t* answer, std::size_t size)
{
    if (challenge_.size() != 512 || size < 512 || !secrets_.sata_unlock_key) {
        return accept(false);
    }
    const Bytes expected = aes256_ecb_encrypt(challenge_, *secrets_.sata_unlock_key);
    return accept(std::equal(expected.begin(), expected.end(), answer));
}

bool VendorLock::accept(bool correct)
{
    challenge_.clear();  // one answer per challenge
    unlocked_ = correct;
    unlock_count_ += correct ? 1 : 0;
    return correct;
}

bool all_zero(const std::uint8_t* data, std::size_t size)
{
    return std::all_of(data, data + size, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace ondrel::emulator
