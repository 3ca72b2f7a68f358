/*
 * Runs the challenge and answer exchange that opens a drive's vendor commands. issue_challenge
 * stores random bytes and hands them out; answer_nvme or answer_sata encrypts the stored bytes
 * with the drive's own keys and compares the result with the host's. Both end in accept, which
 * uses up the challenge and sets the lock state, so each attempt needs a new challenge first.
 */
#include "emulator/vendor_lock.h"

#include "utils/aes_ecb.h"
#include "utils/aes_xts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace ondrel::emulator {

namespace {

// The data unit as the drive's firmware computes it: the platform's XTS-AES-256, independent of
// the host's own cipher that it checks. The platform refuses a key whose two halves are equal;
// the own cipher serves that one.
Bytes firmware_xts_encrypt(const AesKey256& data_key, const AesKey256& tweak_key, const XtsTweak& tweak,
                           const Bytes& plain)
{
    // XTS takes both keys as one 64-byte key: the data key in the first half, the tweak key in the
    // second.
    XtsKey key{};
    std::copy(data_key.begin(), data_key.end(), key.begin());
    std::copy(tweak_key.begin(), tweak_key.end(), key.begin() + static_cast<std::ptrdiff_t>(data_key.size()));
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    Bytes cipher(plain.size());
    int written = 0;
    // A missing context, a failed call or a short output also ends in the fallback below.
    if (context && data_key != tweak_key &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_xts(), nullptr, key.data(), tweak.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), cipher.data(), &written, plain.data(), static_cast<int>(plain.size())) == 1 &&
        static_cast<std::size_t>(written) == plain.size()) {
        return cipher;
    }
    return XTSAES(data_key, tweak_key, tweak).encrypt(plain);
}

}  // namespace

VendorLock::VendorLock(const Keys& secrets) : secrets_(secrets), random_(std::random_device{}()) {}

void VendorLock::issue_challenge(std::uint8_t* data, std::size_t size)
{
    // The size decides which answer can succeed later: 4096 bytes for answer_nvme, 512 for
    // answer_sata. The lock state does not change here.
    challenge_.resize(size);
    // The standard defines this distribution for int but not for 8-bit types, hence the cast
    // below.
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
        // A missing key, a short answer or no open challenge counts as a wrong answer, which also
        // closes a drive that was unlocked.
        return accept(false);
    }
    const Bytes expected = firmware_xts_encrypt(*secrets_.nvme_unlock_data_key, *secrets_.nvme_unlock_tweak_key,
                                                *secrets_.nvme_unlock_tweak, challenge_);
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
    // An empty range counts as all zero.
    return std::all_of(data, data + size, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace ondrel::emulator
