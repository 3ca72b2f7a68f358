/*
 * Finds the .fwb files under a folder, decides which may be opened, and collects the "files" list
 * of each accepted package under its full path. The signer keys are loaded once; then every path
 * goes through reading with a size limit, the signature check, decryption and the checks of its
 * contents, in that order. A failed check throws, which ends only that package: the loop logs the
 * reason and goes on. A package refused over its signature is listed with the reason instead, and
 * one of the wrong version or type is only logged.
 */
#include "upgrade/package_discovery.h"

#include "disk/record/render.h"
#include "upgrade/package_signature.h"
#include "utils/bounded_file.h"
#include "utils/disk_cipher.h"
#include "utils/keys.h"
#include "utils/text_helpers.h"

#include <algorithm>
#include <system_error>

namespace ondrel {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* MINIMUM_VERSION = "1.0.0";
constexpr const char* UPGRADE_TYPE = "upgrade";
constexpr const char* PRODUCT_BIN_KEYS[] = {"fw config", "fw ver", "product version", "user type", "loader type"};
// Checked to be texts but not for length, since MAX_FIELD_CHARACTERS is meant for names and
// versions and not for whole images.
constexpr const char* PRODUCT_IMAGE_KEYS[] = {"user bin", "loader bin"};
constexpr const char* DISK_INFO_TEXT_KEYS[] = {"disk config", "disk fw ver", "disk sn prefix"};
// A name or version in a package: a few words at most. The tool copies them into its logs, its
// window and the drive (a product version takes 8 bytes there), so a longer one is refused.
constexpr std::size_t MAX_FIELD_CHARACTERS = 256;
constexpr const char* DISK_INFO_FLAG_KEYS[] = {"is compatible", "keep bbt"};

// Goes depth first and appends to `found`. Each path is built from `relative`, so the results
// begin with the folder as the caller gave it.
void walk(const fs::path& folder, const std::string& relative, std::vector<std::string>& found)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // With the error code, a folder that cannot be read ends its own listing without an exception;
    // entries read before the error are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    // The order of a directory iterator is unspecified; sorting by name makes the list and the log
    // the same on each run.
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.path().filename() < right.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string path = relative + "/" + name;
        std::error_code kind_error;
        // Links to folders are not entered, so a link back to a parent cannot make the recursion
        // endless. A link to a .fwb file is still taken, but a folder with such a name is not.
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
            walk(entry.path(), path, found);
        } else if (ends_with(name, ".fwb") && !entry.is_directory(kind_error)) {
            found.push_back(path);
        }
    }
}

std::string quoted_list(const std::vector<std::string>& paths)
{
    std::string text = "[";
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (index != 0) {
            text += ", ";
        }
        append_quoted_text(text, paths[index]);
    }
    return text + "]";
}

// How a value shows in the "Package version:{}; Package type:{}" line: at most a few words of it.
std::string shown(const Json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end()) {
        return "None";
    }
    if (found->is_string()) {
        return excerpt(found->get_ref<const std::string&>(), MAX_FIELD_CHARACTERS);
    }
    // Numbers, booleans and null show as their JSON text. For a list or an object only the kind is
    // shown, so a large one cannot fill the log.
    return found->is_primitive() ? excerpt(found->dump(), MAX_FIELD_CHARACTERS) : std::string(found->type_name());
}

// `what` is put together by the caller before each call, even when the condition holds.
void require(bool condition, const std::string& what)
{
    if (!condition) {
        throw package_error(what);
    }
}

// `is_kind` is one of the JSON library's own type tests, passed as a member pointer. A missing key
// passes, so these fields are all optional; only a present value of the wrong kind is refused.
void check_entries_of(const Json& object, const char* const* begin, const char* const* end,
                      bool (Json::*is_kind)() const, const std::string& where, const char* kind)
{
    for (auto key = begin; key != end; ++key) {
        const auto found = object.find(*key);
        require(found == object.end() || ((*found).*is_kind)(), where + " \"" + *key + "\" is not " + kind);
    }
}

// Call it only after check_entries_of has found the same keys to be texts, because get_ref throws
// the library's own type error for anything else.
void check_field_lengths(const Json& object, const char* const* begin, const char* const* end, const std::string& where)
{
    for (auto key = begin; key != end; ++key) {
        const auto found = object.find(*key);
        require(found == object.end() || found->get_ref<const std::string&>().size() <= MAX_FIELD_CHARACTERS,
                where + " \"" + *key + "\" is longer than " + std::to_string(MAX_FIELD_CHARACTERS) + " characters");
    }
}

// `where` grows with the depth, so that a message names the exact place, such as "files" entry 2
// "disk info" item 1. Both parts may be missing, but an entry that is not an object is refused.
void check_entry(const Json& entry, const std::string& where)
{
    require(entry.is_object(), where + " is not an object");
    const auto bins = entry.find("product bins");
    if (bins != entry.end()) {
        require(bins->is_object(), where + " \"product bins\" is not an object");
        check_entries_of(*bins, std::begin(PRODUCT_BIN_KEYS), std::end(PRODUCT_BIN_KEYS), &Json::is_string,
                         where + " \"product bins\"", "a text");
        check_entries_of(*bins, std::begin(PRODUCT_IMAGE_KEYS), std::end(PRODUCT_IMAGE_KEYS), &Json::is_string,
                         where + " \"product bins\"", "a text");
        check_field_lengths(*bins, std::begin(PRODUCT_BIN_KEYS), std::end(PRODUCT_BIN_KEYS),
                            where + " \"product bins\"");
    }
    const auto info = entry.find("disk info");
    if (info == entry.end()) {
        return;
    }
    require(info->is_array(), where + " \"disk info\" is not a list");
    for (std::size_t index = 0; index < info->size(); ++index) {
        const Json& item = (*info)[index];
        // Positions count from one in messages, so index 0 is item 1.
        const std::string item_where = where + " \"disk info\" item " + std::to_string(index + 1);
        require(item.is_object(), item_where + " is not an object");
        check_entries_of(item, std::begin(DISK_INFO_TEXT_KEYS), std::end(DISK_INFO_TEXT_KEYS), &Json::is_string,
                         item_where, "a text");
        check_field_lengths(item, std::begin(DISK_INFO_TEXT_KEYS), std::end(DISK_INFO_TEXT_KEYS), item_where);
        check_entries_of(item, std::begin(DISK_INFO_FLAG_KEYS), std::end(DISK_INFO_FLAG_KEYS), &Json::is_boolean,
                         item_where, "a boolean");
    }
}

// The trusted signers, or the reason why no package can be trusted.
struct Verification {
    std::vector<PackageSigner> signers;
    std::string failure;  // a signer key that cannot be read

    // Also true when the keys could not be read, so that a broken key blocks packages instead of
    // switching the check off. It is false only when there are neither signers nor a failure.
    bool active() const { return !signers.empty() || !failure.empty(); }
};

Verification load_verification(const fs::path& signers_folder, const UpgradeLog& log)
{
    Verification verification;
    try {
        verification.signers = load_package_signers(signers_folder);
    } catch (const std::exception& error) {
        verification.failure = error.what();
        log("ERROR: " + verification.failure + "; no package is accepted until the signer keys can be read");
    }
    return verification;
}

// Why a package's bytes are not to be trusted, or nothing when they may be opened.
std::optional<std::string> distrust(const Bytes& sealed, const fs::path& path, const Verification& verification)
{
    // Must come first: after a failure the signer list is empty, and the reason given should be
    // the key and not the package's signature.
    if (!verification.failure.empty()) {
        return "signer keys cannot be read (" + verification.failure + ")";
    }
    if (!verification.active()) {
        return std::nullopt;
    }
    const SignatureCheck check = check_package_signature(sealed, path, verification.signers);
    if (check == SignatureCheck::valid) {
        return std::nullopt;
    }
    return signature_reason(check);
}

// Opens one package and enters it into the map when it is accepted.
void parse_package(const fs::path& full_path, const std::optional<AesKey256>& key, const Verification& verification,
                   FoundPackages& found, const UpgradeLog& log)
{
    const AesKey256& package_key = require_key(key, "fwb_key");
    Bytes sealed;
    try {
        sealed = read_bounded_file(full_path, MAX_PACKAGE_BYTES);
    } catch (const file_read_error& error) {
        throw package_error(error.what());
    }
    // The bytes that were verified are the bytes that are opened.
    if (const auto why = distrust(sealed, full_path, verification)) {
        // Returns instead of throwing, so the package is recorded in `refused` with its reason and
        // is not logged a second time as a failed parse.
        log("Package " + full_path.string() + " left out: " + *why);
        found.refused.push_back({full_path.string(), *why});
        return;
    }
    // The bytes are moved in, so nothing may use `sealed` after this line.
    Json document = open_sealed_json(std::move(sealed), package_key);
    require(document.is_object(), "the package is not a JSON object");
    const auto version = document.find("version");
    require(version != document.end(), "the package has no \"version\"");
    require(version->is_string(), "the package \"version\" is not a text");
    // Logged before the length check, which is why `shown` shortens what it returns.
    log("Package version:" + shown(document, "version") + "; Package type:" + shown(document, "package type"));
    require(version->get_ref<const std::string&>().size() <= MAX_FIELD_CHARACTERS,
            "the package \"version\" is longer than " + std::to_string(MAX_FIELD_CHARACTERS) + " characters");
    const auto type = document.find("package type");
    // The version is compared as text, character by character: "0.9.9" is below "1.0.0" and
    // "1.2.0" above it. The test against end() must stay before is_string, since a missing type
    // has nothing to look at.
    const bool accepted = version->get_ref<const std::string&>() >= MINIMUM_VERSION && type != document.end() &&
                          type->is_string() && type->get_ref<const std::string&>() == UPGRADE_TYPE;
    if (!accepted) {
        log("Package is not valid for Ondrel Tool, version should be >=1.0.0, type should = upgrade");
        return;
    }
    const auto files = document.find("files");
    require(files != document.end(), "the package has no \"files\"");
    check_package_files(*files);
    // Reached only when all checks have passed, so the map never holds a half-checked package. The
    // list is moved to avoid copying the images.
    found.packages[full_path.string()] = std::move(*files);
}

}  // namespace

std::vector<std::string> find_package_files(const fs::path& folder)
{
    std::vector<std::string> found;
    walk(folder, folder.string(), found);
    return found;
}

void check_package_files(const Json& files)
{
    require(files.is_array(), "the package \"files\" is not a list");
    for (std::size_t index = 0; index < files.size(); ++index) {
        check_entry(files[index], "\"files\" entry " + std::to_string(index + 1));
    }
}

FoundPackages check_upgrade_files(const fs::path& folder, const std::optional<AesKey256>& key, const UpgradeLog& log,
                                  const fs::path& signers_folder)
{
    log("Searching upgrade files under fwb folder");
    const std::vector<std::string> paths = find_package_files(folder);
    log(".fwb files has been found are: " + quoted_list(paths));
    const Verification verification = load_verification(signers_folder, log);
    FoundPackages found;
    // Room for every package up front: the map's storage copies its entries, images and all,
    // whenever it grows.
    found.packages.get_ref<PackageMap::object_t&>().reserve(paths.size());
    for (const std::string& path : paths) {
        std::error_code error;
        // Resolves links, so two paths to the same file share one key in the map. If that fails,
        // the path is only made absolute and tidied as text, and reading it then reports the
        // problem.
        fs::path full_path = fs::canonical(fs::absolute(path), error);
        if (error) {
            full_path = fs::absolute(path).lexically_normal();
        }
        log("Parsing file: " + full_path.string());
        // Inside the loop, so that one bad package does not keep the others from being read.
        try {
            parse_package(full_path, key, verification, found, log);
        } catch (const std::exception& failure) {
            log("Parse file: " + full_path.string() + " failed");
            log(failure.what());
        }
    }
    // Says that checking was in force, not that a package passed; it is also true when the signer
    // keys could not be read.
    found.verified = verification.active();
    return found;
}

}  // namespace ondrel
