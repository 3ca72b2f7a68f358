#pragma once
// Ed25519 keys and signatures through OpenSSL's EVP interface. Keys travel in the PEM forms
// OpenSSL writes by default: PKCS#8 for a private key, SubjectPublicKeyInfo for a public key.
// Private key text is wiped from memory once it has been written or parsed.

#include "utils/crypto_types.h"

#include <openssl/evp.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace ondrel {

inline constexpr std::size_t ED25519_SIGNATURE_SIZE = 64;
// A PEM key file larger than this is no key of ours.
inline constexpr std::size_t MAX_KEY_FILE_BYTES = 16 * 1024;

// A key that cannot be made, read, parsed or written, or a signature that cannot be made.
class ed25519_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EvpKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Ed25519Key = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// A new private key (which holds its public key).
Ed25519Key generate_ed25519_key();

// The key in a PEM text; ed25519_error naming `source` when the text holds no key of that kind
// or a key of another algorithm.
Ed25519Key parse_ed25519_public_key(const std::string& pem, const std::string& source);
Ed25519Key parse_ed25519_private_key(const std::string& pem, const std::string& source);
// The key in a PEM file of at most MAX_KEY_FILE_BYTES; ed25519_error naming the file.
Ed25519Key read_ed25519_public_key(const std::filesystem::path& file);
Ed25519Key read_ed25519_private_key(const std::filesystem::path& file);

std::string ed25519_public_key_pem(const EVP_PKEY& key);
// Writes the private key's PEM to a new file with mode 0600, or its public key's PEM to a new
// file with mode 0644, and makes it durable. An existing file is never overwritten.
void write_ed25519_private_key(const EVP_PKEY& key, const std::filesystem::path& file);
void write_ed25519_public_key(const EVP_PKEY& key, const std::filesystem::path& file);

// The 64-byte signature of `data`.
Bytes ed25519_sign(const EVP_PKEY& private_key, const std::uint8_t* data, std::size_t size);
// Whether `signature` is a valid signature of `data` by the key.
bool ed25519_verify(const EVP_PKEY& public_key, const std::uint8_t* data, std::size_t size, const Bytes& signature);

}  // namespace ondrel
