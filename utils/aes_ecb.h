#pragma once
// AES-256 in ECB mode from the platform's libcrypto: every 16-byte block on its own, no padding.
// Used by the sealed files and the SATA unlock.

#include "utils/crypto_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace ondrel {

class AesEcb {
public:
    enum class Direction { encrypt, decrypt };

    // Sets the key up once; the object can then process any number of block runs.
    AesEcb(const AesKey256& key, Direction direction);
    ~AesEcb();
    AesEcb(AesEcb&&) noexcept;
    AesEcb& operator=(AesEcb&&) noexcept;
    AesEcb(const AesEcb&) = delete;
    AesEcb& operator=(const AesEcb&) = delete;

    // Processes `size` bytes (a multiple of 16, else std::invalid_argument) from `input` to `output`.
    void process(const std::uint8_t* input, std::size_t size, std::uint8_t* output);
    Bytes process(const Bytes& input);

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context_;
};

Bytes aes256_ecb_encrypt(const Bytes& data, const AesKey256& key);
Bytes aes256_ecb_decrypt(const Bytes& data, const AesKey256& key);

}  // namespace ondrel
