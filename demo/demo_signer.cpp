/*
 * Makes the demo's Ed25519 key from a constant seed, signs the unsigned packages of a folder with
 * it and installs the public half. A repeated call leaves existing signatures and an existing
 * public key file alone.
 */
#include "demo/demo_signer.h"

#include "upgrade/package_signature.h"
#include "utils/hex.h"

#include <system_error>

namespace ondrel::emulator {

namespace {

namespace fs = std::filesystem;

// The private key of the demo signer (an Ed25519 seed). It signs demo packages only.
constexpr const char* DEMO_SIGNER_SEED = "542884852d0f5c098fa2684eb6426238750123f38029bffc43f73a3e394495ee";
constexpr const char* DEMO_SIGNER_FILE = "demo-signer.pem";

}  // namespace

Ed25519Key demo_signer_key()
{
    // Text that does not parse becomes an empty seed, which OpenSSL rejects for its length, so the
    // null check below covers that case too.
    const Bytes seed = parse_hex(DEMO_SIGNER_SEED).value_or(Bytes());
    Ed25519Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) {
        throw ed25519_error("the demo signer key cannot be made");
    }
    return key;
}

void sign_demo_packages(const fs::path& package_folder, const fs::path& signers_folder)
{
    const Ed25519Key key = demo_signer_key();
    std::error_code error;
    // Errors from opening and from advancing land in the same variable and end the loop; they are
    // reported after it.
    for (fs::directory_iterator it(package_folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path package = it->path();
        if (package.extension() == ".fwb" && !fs::exists(signature_file_of(package))) {
            sign_package_file(package, *key);
        }
    }
    if (error) {
        throw std::system_error(error, "cannot list " + package_folder.string());
    }
    const fs::path public_key = signers_folder / DEMO_SIGNER_FILE;
    if (!fs::exists(public_key)) {
        fs::create_directories(signers_folder);
        write_ed25519_public_key(*key, public_key);
    }
}

}  // namespace ondrel::emulator
