/*
 * Turns a package description into a sealed package file. The description is parsed and its shape
 * checked, then the image names in a copy of it are replaced by the base64 text of the files, and
 * the result is sealed and handed to replace_file. That write comes last, so a failure in an
 * earlier step leaves the output path untouched.
 */
#include "upgrade/package_sealing.h"

#include "upgrade/base64.h"
#include "upgrade/package_discovery.h"
#include "upgrade/package_selection.h"
#include "utils/bounded_json.h"
#include "utils/disk_cipher.h"
#include "utils/file_io.h"

namespace ondrel {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void require(bool condition, const std::string& what)
{
    if (!condition) {
        throw package_error(what);
    }
}

// The same entry holds the file name before the call and the encoded image after it. An absent,
// non-text or empty entry stays as it is, so a package may lack either image.
void embed_image(Json& bins, const char* key, const fs::path& image_folder)
{
    const auto found = bins.find(key);
    if (found == bins.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return;
    }
    const fs::path file = image_folder / found->get<std::string>();
    const Bytes image = read_bounded_file(file, MAX_IMAGE_BYTES);
    require(!image.empty(), "the image file " + file.string() + " is empty");
    *found = encode_base64(image);
}

}  // namespace

Json build_package(const Json& description, const fs::path& image_folder)
{
    require(description.is_object(), "the description is not a JSON object");
    const auto version = description.find("version");
    require(version != description.end() && version->is_string(), "the description has no text \"version\"");
    const auto type = description.find("package type");
    require(type != description.end() && type->is_string(), "the description has no text \"package type\"");
    const auto files = description.find("files");
    require(files != description.end(), "the description has no \"files\"");
    // Must run before the loop below, which relies on "files" being a list of objects.
    check_package_files(*files);
    // The images go into a copy, so the caller's description keeps its file names.
    Json package = description;
    for (Json& entry : package["files"]) {
        const auto bins = entry.find("product bins");
        if (bins == entry.end()) {
            continue;
        }
        embed_image(*bins, "user bin", image_folder);
        embed_image(*bins, "loader bin", image_folder);
    }
    return package;
}

void seal_package_file(const fs::path& description, const fs::path& out, const AesKey256& key)
{
    Json parsed;
    try {
        parsed = read_json_file(description, MAX_PACKAGE_BYTES);
    } catch (const file_read_error& error) {
        throw package_error(std::string("the description: ") + error.what());
    }
    // A bare name such as "a.fwb" has no parent path; "." makes the check look at the current
    // folder.
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw package_error("the output folder " + folder.string() + " does not exist (it is not created)");
    }
    const Json package = build_package(parsed, description.parent_path());
    replace_file(out, seal_record(package, key));
}

}  // namespace ondrel
