#include "cli/cli_commands.h"

#include "upgrade/base64.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_sealing.h"
#include "utils/disk_cipher.h"
#include "utils/hex.h"
#include "utils/keys.h"

#include <openssl/evp.h>

#include <ostream>
#include <stdexcept>

namespace ondrel::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* USAGE =
    "Usage: ondrel-cli package seal [--key-file <keys.json>] <description.json> <out.fwb>\n"
    "       ondrel-cli package open [--key-file <keys.json>] [--with-images] <file.fwb>\n"
    "\n"
    "seal  builds a firmware package from a description and seals it with the package key.\n"
    "      The description is the package's JSON (\"version\", \"package type\", \"files\") whose\n"
    "      \"user bin\" and \"loader bin\" name image files, relative to the description's folder;\n"
    "      the images are base64-encoded into the package.\n"
    "open  prints a package as JSON; each image is shown by its size and SHA-256 unless\n"
    "      --with-images is given.\n"
    "\n"
    "The package key is \"fwb_key\" of config/keys.json, or of the keys file given with --key-file.\n";

struct PackageArguments {
    std::string action;
    std::string key_file = default_keys_path;
    bool with_images = false;
    std::vector<std::string> files;
};

PackageArguments parse_arguments(const std::vector<std::string>& args)
{
    PackageArguments parsed;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "--key-file") {
            if (++index == args.size()) {
                throw usage_error{"--key-file needs a file"};
            }
            parsed.key_file = args[index];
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
    if (parsed.action != "seal" && parsed.action != "open") {
        throw usage_error{parsed.action.empty() ? "seal or open?" : "unknown action " + parsed.action};
    }
    const std::size_t wanted = parsed.action == "seal" ? 2 : 1;
    if (parsed.files.size() != wanted) {
        throw usage_error{"package " + parsed.action + " takes " + std::to_string(wanted) + " file" +
                          (wanted == 1 ? "" : "s")};
    }
    if (parsed.action == "seal" && parsed.with_images) {
        throw usage_error{"--with-images belongs to package open"};
    }
    return parsed;
}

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

std::string sha256_hex(const Bytes& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return to_hex(Bytes(digest, digest + length));
}

// An image entry replaced by its size and digest; an image that does not decode says so.
void summarise_image(Json& bins, const char* key)
{
    const auto found = bins.find(key);
    if (found == bins.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return;
    }
    try {
        const Bytes image = decode_base64(found->get_ref<const std::string&>());
        *found = Json{{"size", image.size()}, {"sha256", sha256_hex(image)}};
    } catch (const base64_error& error) {
        *found = Json{{"invalid base64", error.what()}};
    }
}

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

int run_package(const std::vector<std::string>& args, CliStreams& streams)
{
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            streams.out << USAGE;
            return EXIT_OK;
        }
    }
    const PackageArguments parsed = parse_arguments(args);
    try {
        const AesKey256 key = package_key(parsed.key_file);
        if (parsed.action == "seal") {
            seal_package_file(parsed.files[0], parsed.files[1], key);
            streams.err << "sealed " << parsed.files[1] << "\n";
            return EXIT_OK;
        }
        Json package = open_sealed_file(parsed.files[0], key, MAX_PACKAGE_BYTES);
        if (!parsed.with_images) {
            summarise_images(package);
        }
        streams.out << package.dump(2) << "\n";
        return EXIT_OK;
    } catch (const std::exception& error) {
        streams.err << "ondrel-cli package " << parsed.action << ": " << error.what() << "\n";
        return EXIT_FAILURE_STATUS;
    }
}

}  // namespace

CliCommand package_command()
{
    return {"package", "seal or open a firmware package (.fwb)", run_package};
}

}  // namespace ondrel::cli
