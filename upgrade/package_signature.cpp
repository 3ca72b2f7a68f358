/*
 * Checks and writes the detached signature that lies beside a package. A check reads the small
 * signature file, turns its text into 64 raw bytes and tries them against the signer keys it is
 * given until one verifies; the outcome is an enum value that signature_reason puts into words.
 * Signing goes the other way, from the package's bytes through Ed25519 and base64 to the file that
 * the check later reads. The keys come from a folder and must be loaded before a check.
 */
#include "upgrade/package_signature.h"

#include "upgrade/base64.h"
#include "upgrade/package_discovery.h"
#include "utils/bounded_file.h"
#include "utils/replacing_file.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <system_error>

namespace ondrel {

namespace {

namespace fs = std::filesystem;

// The base64 text of a 64-byte signature: 86 characters and "==".
constexpr std::size_t SIGNATURE_TEXT_SIZE = 88;
// A signature file larger than this is no signature file.
constexpr std::size_t MAX_SIGNATURE_FILE_BYTES = 1024;

bool is_base64_character(char c)
{
    // isalnum is undefined for negative values, and bytes above 0x7F are negative where char is
    // signed, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
}

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The signature a .sig text holds, or nothing when the text is not one signature's base64 text.
// White space between and around the characters is left out, as PEM readers do: `base64` and
// `openssl base64` wrap their lines at 76 and 64 characters.
std::optional<Bytes> signature_of_text(const std::string& given)
{
    std::string text;
    std::copy_if(given.begin(), given.end(), std::back_inserter(text), [](char c) { return !is_white_space(c); });
    // The length is tested once white space is gone, so a text wrapped after 76 characters (76 +
    // 12) still counts 88.
    if (text.size() != SIGNATURE_TEXT_SIZE || !std::all_of(text.begin(), text.end(), is_base64_character)) {
        return std::nullopt;
    }
    try {
        Bytes signature = decode_base64(text, ED25519_SIGNATURE_SIZE);
        // 88 characters are 22 groups of 3 bytes: with one "=" or none they stand for 65 or 66
        // bytes, and only two "=" give 64.
        if (signature.size() != ED25519_SIGNATURE_SIZE) {
            return std::nullopt;
        }
        return signature;
    } catch (const base64_error&) {
        return std::nullopt;
    }
}

std::vector<fs::path> key_files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return files;
    }
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".pem") {
            // Tested before the push, so 256 keys pass and the 257th throws.
            if (files.size() == MAX_SIGNERS) {
                throw signer_error(folder.string() + ": more than " + std::to_string(MAX_SIGNERS) + " signer keys");
            }
            files.push_back(it->path());
        }
    }
    // A failed open or step ends the loop just as the end of the folder does. Without this test a
    // partly read folder would pass for a shorter list of signers.
    if (error) {
        throw signer_error(folder.string() + ": " + error.message());
    }
    // A directory is iterated in no specified order; sorting makes the order of the signers
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<PackageSigner> load_package_signers(const fs::path& folder)
{
    std::vector<PackageSigner> signers;
    for (const fs::path& file : key_files_in(folder)) {
        try {
            signers.push_back({file, read_ed25519_public_key(file)});
        } catch (const ed25519_error& error) {
            throw signer_error(std::string("signer key ") + error.what());
        }
    }
    return signers;
}

std::string signature_reason(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::valid:
        return "signature valid";
    case SignatureCheck::missing:
        return "signature missing";
    case SignatureCheck::malformed:
        return "signature malformed (not the base64 text of a 64-byte Ed25519 signature)";
    case SignatureCheck::untrusted:
        break;
    }
    return "signature not made by a trusted signer";
}

fs::path signature_file_of(const fs::path& package)
{
    // The suffix is added to the whole name; replacing the extension would turn "X.fwb" into
    // "X.sig".
    return fs::path(package.string() + SIGNATURE_SUFFIX);
}

std::string signature_text(const Bytes& signature)
{
    return encode_base64(signature) + "\n";
}

SignatureCheck check_package_signature(const Bytes& package, const fs::path& package_file,
                                       const std::vector<PackageSigner>& signers)
{
    const fs::path file = signature_file_of(package_file);
    std::error_code error;
    if (!fs::exists(file, error)) {
        return SignatureCheck::missing;
    }
    Bytes text;
    try {
        text = read_bounded_file(file, MAX_SIGNATURE_FILE_BYTES);
    } catch (const file_read_error&) {
        return SignatureCheck::malformed;
    }
    const std::optional<Bytes> signature = signature_of_text(std::string(text.begin(), text.end()));
    if (!signature) {
        return SignatureCheck::malformed;
    }
    // The signature file does not name its key, so the keys are tried in turn. An empty list of
    // signers ends as untrusted.
    for (const PackageSigner& signer : signers) {
        if (ed25519_verify(*signer.key, package.data(), package.size(), *signature)) {
            return SignatureCheck::valid;
        }
    }
    return SignatureCheck::untrusted;
}

void sign_package_file(const fs::path& package_file, const EVP_PKEY& private_key)
{
    const Bytes package = read_bounded_file(package_file, MAX_PACKAGE_BYTES);
    // Signed before the output is opened, so an exception from reading or signing leaves an older
    // signature file as it was.
    const Bytes signature = ed25519_sign(private_key, package.data(), package.size());
    ReplacingFile out(signature_file_of(package_file));
    out.write(signature_text(signature));
    out.commit();
}

}  // namespace ondrel
