/*
 * Runs the firmware package actions: sealing, opening, signing, verifying and making signer keys.
 * run_package answers --help, has parse_arguments check the arguments against the chosen action,
 * and hands keygen, sign and verify to run_signing, which needs no package key. Seal and open
 * first get that key from the demo keys or a keys file; open then replaces the images by summaries
 * unless they are asked for. Bad arguments leave run_package as a usage_error, while standard
 * exceptions from the work itself are caught there and end in the failure status.
 */
#include "cli/cli_commands.h"
#include "cli/key_choice.h"

#include "demo/demo_keys.h"
#include "upgrade/base64.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_sealing.h"
#include "upgrade/package_signature.h"
#include "utils/bounded_file.h"
#include "utils/disk_cipher.h"
#include "utils/hex.h"
#include "utils/keys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace ondrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// The decoded bytes of an image hashed at a time.
constexpr std::size_t IMAGE_PIECE_BYTES = std::size_t{1} << 20;

constexpr const char* USAGE =
    "Usage: ondrel-cli package seal [--key-file <keys.json> | --workdir DIR | --demo] <description.json> <out.fwb>\n"
    "       ondrel-cli package open [--key-file <keys.json> | --workdir DIR | --demo] [--with-images] <file.fwb>\n"
    "       ondrel-cli package keygen <private.pem> <public.pem>\n"
    "       ondrel-cli package sign --key <private.pem> <file.fwb>\n"
    "       ondrel-cli package verify (--key <public.pem> | --signers <folder>) <file.fwb>\n"
    "\n"
    "seal  builds a firmware package from a description and seals it with the package key.\n"
    "      The description is the package's JSON (\"version\", \"package type\", \"files\") whose\n"
    "      \"user bin\" and \"loader bin\" name image files, relative to the description's folder;\n"
    "      the images are base64-encoded into the package.\n"
    "open  prints a package as JSON; each image is shown by its size and SHA-256 unless\n"
    "      --with-images is given.\n"
    "keygen  makes a new Ed25519 signer: the private key (PKCS#8 PEM, mode 0600) and the public\n"
    "      key (SubjectPublicKeyInfo PEM); existing files are never overwritten.\n"
    "sign  writes <file.fwb>.sig: the base64 Ed25519 signature of the sealed package's bytes.\n"
    "verify  checks <file.fwb>.sig against one public key or every *.pem of a folder (as\n"
    "      config/package-signers); exit status 0 when valid, 1 with the reason otherwise.\n"
    "\n"
    "The package key is \"fwb_key\" of config/keys.json, of DIR/config/keys.json with --workdir DIR,\n"
    "or of the keys file given with --key-file; --demo uses the demo's package key (the packages\n"
    "of ondrel-demo). Files are named from the current folder.\n"
    "With a public key in config/package-signers, the tool uses only packages whose signature\n"
    "verifies against one of the keys there.\n";

// Once parse_arguments has returned it, action is one of the five known words and files has the
// length files_of() gives, which is why later code indexes files without checking. An empty
// signer_key or signers_folder means the option was not given, so an empty value counts as absent
// too.
struct PackageArguments {
    std::string action;
    KeyChoice keys;  // the package key, for seal and open
    bool with_images = false;
    std::string signer_key;      // --key of sign and verify
    std::string signers_folder;  // --signers of verify
    std::vector<std::string> files;
};

// How many files an action takes.
std::size_t files_of(const std::string& action)
{
    // seal takes the description and the output, keygen the private and the public key file. Any
    // other word gets 1, even an unknown one, so the action has to be checked before this count is
    // used.
    return action == "seal" || action == "keygen" ? 2 : 1;
}

void check_signing_options(const PackageArguments& parsed)
{
    // keygen is not counted as signing here, although run_signing carries it out: its key files
    // are plain arguments, so --key and --signers are refused for it.
    const bool signing = parsed.action == "sign" || parsed.action == "verify";
    if (!signing && (!parsed.signer_key.empty() || !parsed.signers_folder.empty())) {
        throw usage_error{"--key and --signers belong to package sign and package verify"};
    }
    if (parsed.action == "sign" && (parsed.signer_key.empty() || !parsed.signers_folder.empty())) {
        throw usage_error{"package sign needs --key <private.pem>"};
    }
    // Equal answers mean that neither or both were given. With only --key the test is false ==
    // true, which lets the arguments pass.
    if (parsed.action == "verify" && parsed.signer_key.empty() == parsed.signers_folder.empty()) {
        throw usage_error{"package verify needs either --key <public.pem> or --signers <folder>"};
    }
}

// The first word that is not an option becomes the action and later ones the files, so options may
// stand anywhere: "--demo seal a b" parses like "seal --demo a b". Checks that depend on the
// action wait until the loop has seen every argument.
PackageArguments parse_arguments(const std::vector<std::string>& args)
{
    PackageArguments parsed;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (parsed.keys.take(args, index)) {
            continue;
        }
        if (arg == "--key" || arg == "--signers") {
            if (++index == args.size()) {
                throw usage_error{arg + (arg == "--signers" ? " needs a folder" : " needs a file")};
            }
            (arg == "--key" ? parsed.signer_key : parsed.signers_folder) = args[index];
        } else if (arg == "--with-images") {
            parsed.with_images = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw usage_error{"unknown option " + arg};
        } else if (parsed.action.empty()) {
            parsed.action = arg;
        } else {
            parsed.files.push_back(arg);
        }
    }
    // Checked ahead of the file count, so that a mistyped action is reported as such and not as a
    // wrong number of files.
    const std::vector<std::string> actions = {"seal", "open", "keygen", "sign", "verify"};
    if (std::find(actions.begin(), actions.end(), parsed.action) == actions.end()) {
        throw usage_error{parsed.action.empty() ? "seal, open, keygen, sign or verify?"
                                                : "unknown action " + parsed.action};
    }
    const std::size_t wanted = files_of(parsed.action);
    if (parsed.files.size() != wanted) {
        throw usage_error{"package " + parsed.action + " takes " + std::to_string(wanted) + " file" +
                          (wanted == 1 ? "" : "s")};
    }
    if (parsed.action != "open" && parsed.with_images) {
        throw usage_error{"--with-images belongs to package open"};
    }
    check_signing_options(parsed);
    if (parsed.keys.given() && parsed.action != "seal" && parsed.action != "open") {
        throw usage_error{"--key-file, --workdir and --demo belong to package seal and package open"};
    }
    parsed.keys.check_one();
    return parsed;
}

// Only the first loading error is quoted, which keeps the reason on one line. Errors are ignored
// when the key itself was loaded.
AesKey256 package_key(const std::string& key_file)
{
    const KeysConfig config = load_keys(key_file);
    if (!config.keys.fwb_key) {
        std::string why = "no usable \"fwb_key\" in " + key_file;
        if (!config.errors.empty()) {
            why += " (" + config.errors.front() + ")";
        }
        throw std::runtime_error(why);
    }
    return *config.keys.fwb_key;
}

// The size and SHA-256 of the image that `base64` holds, decoded a piece at a time so that an
// image of hundreds of MiB is never held beside its text.
Json image_summary(std::string_view base64)
{
    // Owned by a unique_ptr because decoding can throw halfway, on bad base64 or a failed digest
    // update, and the context must be freed then too.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::size_t size = 0;
    decode_base64_in_pieces(base64, IMAGE_PIECE_BYTES, [&](const std::uint8_t* bytes, std::size_t length) {
        // Counts decoded bytes, not base64 characters: the text "QUJD" adds 3.
        size += length;
        if (EVP_DigestUpdate(digest.get(), bytes, length) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    });
    // The buffer has room for OpenSSL's longest digest, 64 bytes, of which SHA-256 fills 32.
    // Without the resize below, to_hex would also print the unused zero bytes.
    Bytes sum(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), sum.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    sum.resize(length);
    return Json{{"size", size}, {"sha256", to_hex(sum)}};
}

// An image entry replaced by its size and digest; an image that does not decode says so.
void summarise_image(Json& bins, const char* key)
{
    // An entry that is missing, not a string or empty stays as it is, so the output shows what the
    // package really holds there.
    const auto found = bins.find(key);
    if (found == bins.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return;
    }
    // The summary is complete before the assignment replaces the string it was read from. If
    // decoding throws, the entry still holds its text and is then overwritten with the error, and
    // the remaining images are still summarised. A digest failure is not caught here and ends the
    // command.
    try {
        *found = image_summary(found->get_ref<const std::string&>());
    } catch (const base64_error& error) {
        *found = Json{{"invalid base64", error.what()}};
    }
}

// Changes the package in place and passes over parts of another shape than expected, so an unusual
// package is still printed, with those parts unchanged.
void summarise_images(Json& package)
{
    const auto files = package.find("files");
    if (files == package.end() || !files->is_array()) {
        return;
    }
    for (Json& entry : *files) {
        if (!entry.is_object()) {
            continue;
        }
        const auto bins = entry.find("product bins");
        if (bins != entry.end() && bins->is_object()) {
            summarise_image(*bins, "user bin");
            summarise_image(*bins, "loader bin");
        }
    }
}

int keygen(const PackageArguments& parsed, CliStreams& streams)
{
    const Ed25519Key key = generate_ed25519_key();
    // Checked before either file is written; otherwise a refusal over the public key would leave a
    // new private key behind without its partner.
    if (std::filesystem::exists(parsed.files[1])) {
        throw std::runtime_error(parsed.files[1] + " exists (an existing key file is never overwritten)");
    }
    write_ed25519_private_key(*key, parsed.files[0]);
    write_ed25519_public_key(*key, parsed.files[1]);
    streams.err << "wrote the private key " << parsed.files[0] << " (keep it secret) and the public key "
                << parsed.files[1] << "\n";
    return EXIT_OK;
}

int verify(const PackageArguments& parsed, CliStreams& streams)
{
    // Both options end in one list of signers, so the check below has a single form: --key gives a
    // list of one, named by its path.
    std::vector<PackageSigner> signers;
    if (!parsed.signer_key.empty()) {
        signers.push_back({parsed.signer_key, read_ed25519_public_key(parsed.signer_key)});
    } else {
        signers = load_package_signers(parsed.signers_folder);
        // Having no key to check against is reported as its own error, not as a signature that
        // failed.
        if (signers.empty()) {
            throw std::runtime_error("no signer key (*.pem) in " + parsed.signers_folder);
        }
    }
    // The signature covers the sealed bytes, so the file is read as it stands and never opened,
    // and no package key is needed.
    const Bytes package = read_bounded_file(parsed.files[0], MAX_PACKAGE_BYTES);
    const SignatureCheck check = check_package_signature(package, parsed.files[0], signers);
    // An invalid signature is an ordinary result, not an exception, but it ends with the same
    // status that run_package gives for errors.
    if (check != SignatureCheck::valid) {
        streams.err << "ondrel-cli package verify: " << parsed.files[0] << ": " << signature_reason(check) << "\n";
        return EXIT_FAILURE_STATUS;
    }
    streams.out << parsed.files[0] << ": signature valid\n";
    return EXIT_OK;
}

int run_signing(const PackageArguments& parsed, CliStreams& streams)
{
    if (parsed.action == "keygen") {
        return keygen(parsed, streams);
    }
    if (parsed.action == "verify") {
        return verify(parsed, streams);
    }
    // Only sign is left at this point, and check_signing_options has made sure that signer_key is
    // not empty. The key is a temporary that lives until the signing call returns.
    sign_package_file(parsed.files[0], *read_ed25519_private_key(parsed.signer_key));
    streams.err << "wrote " << signature_file_of(parsed.files[0]).string() << "\n";
    return EXIT_OK;
}

int run_package(const std::vector<std::string>& args, CliStreams& streams)
{
    // Looked for ahead of parsing, so "package seal --help" prints the usage instead of
    // complaining about missing files. Any argument counts, even one that stands where an option's
    // value would.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            streams.out << USAGE;
            return EXIT_OK;
        }
    }
    // Kept outside the try block, whose handler for standard exceptions is meant for failures of
    // the work, not for wrong usage.
    const PackageArguments parsed = parse_arguments(args);
    try {
        if (parsed.action == "keygen" || parsed.action == "sign" || parsed.action == "verify") {
            return run_signing(parsed, streams);
        }
        // With --demo no keys file is looked up or read. Both remaining actions need the key, so a
        // missing one stops seal before it writes anything.
        const AesKey256 key =
            parsed.keys.demo ? *emulator::demo_keys().fwb_key : package_key(parsed.keys.keys_file().string());
        if (parsed.action == "seal") {
            seal_package_file(parsed.files[0], parsed.files[1], key);
            // Status messages go to the error stream; the standard output is kept for the JSON
            // that open prints.
            streams.err << "sealed " << parsed.files[1] << "\n";
            return EXIT_OK;
        }
        Json package = open_sealed_file(parsed.files[0], key, MAX_PACKAGE_BYTES);
        if (!parsed.with_images) {
            summarise_images(package);
        }
        streams.out << std::setw(2) << package << "\n";  // as dump(2) gives it, without the whole text at once
        return EXIT_OK;
    } catch (const std::exception& error) {
        streams.err << "ondrel-cli package " << parsed.action << ": " << error.what() << "\n";
        return EXIT_FAILURE_STATUS;
    }
}

}  // namespace

CliCommand package_command()
{
    // run_package is the handler itself, without a wrapper, since it answers --help and reports
    // its own failures.
    return {"package", "seal, open, sign or verify a firmware package (.fwb); make a signer key", run_package};
}

}  // namespace ondrel::cli
