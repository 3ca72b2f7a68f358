#pragma once
// Package signatures: a package "X.fwb" is signed by the file "X.fwb.sig" beside it, which holds
// the base64 text of the 64-byte Ed25519 signature over the exact bytes of the sealed package,
// then an optional newline. The trusted signers are the Ed25519 public keys ("*.pem") of one
// folder (normally config/package-signers).

#include "utils/crypto_types.h"
#include "utils/ed25519.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel {

inline constexpr const char* SIGNERS_FOLDER = "config/package-signers";
inline constexpr const char* SIGNATURE_SUFFIX = ".sig";
// More signer keys than this in one folder is a configuration error.
inline constexpr std::size_t MAX_SIGNERS = 256;

// A signer folder or key file that cannot be read or parsed: what() names the file.
class signer_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackageSigner {
    std::filesystem::path file;
    Ed25519Key key;
};

// Every "*.pem" of `folder`, in name order; a missing folder has none. signer_error naming the
// file for a key that cannot be read or parsed, never a key skipped.
std::vector<PackageSigner> load_package_signers(const std::filesystem::path& folder);

enum class SignatureCheck { valid, missing, malformed, untrusted };

// "signature missing", "signature malformed (...)" or "signature not made by a trusted signer".
std::string signature_reason(SignatureCheck check);

std::filesystem::path signature_file_of(const std::filesystem::path& package);
// The .sig text of a signature: base64 and a newline.
std::string signature_text(const Bytes& signature);

// Checks the signature file beside `package_file` against the package's bytes.
SignatureCheck check_package_signature(const Bytes& package, const std::filesystem::path& package_file,
                                       const std::vector<PackageSigner>& signers);
// Signs a package file: writes "<package>.sig" (replacing an older signature).
void sign_package_file(const std::filesystem::path& package_file, const EVP_PKEY& private_key);

}  // namespace ondrel
