/*
 * Runs AES-256 in ECB mode through libcrypto's EVP interface. The constructor fixes the key and
 * the direction in a cipher context; processing then feeds that context whole blocks and throws
 * when a call fails. The free functions build an object for a single use.
 */
#include "utils/aes_ecb.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;
// Chunks stay well below INT_MAX, the most one EVP call takes.
constexpr std::size_t largest_chunk = std::size_t{1} << 30U;

}  // namespace

void AesEcb::ContextDeleter::operator()(evp_cipher_ctx_st* context) const
{
    EVP_CIPHER_CTX_free(context);
}

AesEcb::AesEcb(const AesKey256& key, Direction direction) : context_(EVP_CIPHER_CTX_new())
{
    if (!context_) {
        throw std::runtime_error("AES-ECB: cannot create a cipher context");
    }
    const int encrypting = direction == Direction::encrypt ? 1 : 0;
    // With padding on, decryption would hold back its last block until a final call; with it off,
    // each update returns everything it was given. A throw here still frees the context, since
    // context_ is already constructed.
    if (EVP_CipherInit_ex(context_.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypting) != 1 ||
        EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1) {
        throw std::runtime_error("AES-ECB: cannot set the cipher up");
    }
}

AesEcb::~AesEcb() = default;
// The moved-from object is left with a null context and needs a new one assigned before it
// processes data again.
AesEcb::AesEcb(AesEcb&&) noexcept = default;
AesEcb& AesEcb::operator=(AesEcb&&) noexcept = default;

void AesEcb::process(const std::uint8_t* input, std::size_t size, std::uint8_t* output)
{
    if (size % block_size != 0) {
        throw std::invalid_argument("AES-ECB works on whole 16-byte blocks, got " + std::to_string(size) + " bytes");
    }
    for (std::size_t done = 0; done < size;) {
        // Both size and 2^30 are multiples of 16, so every chunk ends on a block boundary and must
        // come out at full length.
        const std::size_t chunk = std::min(size - done, largest_chunk);
        int written = 0;
        if (EVP_CipherUpdate(context_.get(), output + done, &written, input + done, static_cast<int>(chunk)) != 1 ||
            static_cast<std::size_t>(written) != chunk) {
            throw std::runtime_error("AES-ECB: the cipher failed");
        }
        done += chunk;
    }
}

Bytes AesEcb::process(const Bytes& input)
{
    Bytes output(input.size());
    process(input.data(), input.size(), output.data());
    return output;
}

Bytes aes256_ecb_encrypt(const Bytes& data, const AesKey256& key)
{
    return AesEcb(key, AesEcb::Direction::encrypt).process(data);
}

Bytes aes256_ecb_decrypt(const Bytes& data, const AesKey256& key)
{
    return AesEcb(key, AesEcb::Direction::decrypt).process(data);
}

}  // namespace ondrel
