/*
 * Reads a small JSON file into the maker's two texts. The result carries either both texts and an
 * empty problem, or an empty identity and a problem that starts with the path.
 */
#include "workflow/maker_identity.h"

#include "utils/bounded_json.h"

namespace ondrel {
namespace {

// The two texts of the identity; anything much larger is not one.
constexpr std::size_t MAX_IDENTITY_BYTES = 64 * 1024;

LoadedMakerIdentity failed(const QString& path, const QString& reason)
{
    return {{}, QStringLiteral("%1: %2").arg(path, reason)};
}

}  // namespace

LoadedMakerIdentity load_maker_identity(const QString& path)
{
    nlohmann::ordered_json json;
    try {
        json = read_json_file(path.toStdString(), MAX_IDENTITY_BYTES);
    } catch (const file_read_error& error) {
        return failed(path, QString::fromStdString(error.reason()));
    }
    if (!json.is_object())
        return failed(path, QStringLiteral("not a JSON object"));

    // Both keys are checked before either is copied, so the at() and get() calls below find texts
    // and a half-filled identity is never returned. Other keys in the object are ignored.
    for (const char* key : {"company", "rights notice"}) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) {
            return failed(path, QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)));
        }
    }
    LoadedMakerIdentity loaded;
    loaded.identity.company = QString::fromStdString(json.at("company").get<std::string>());
    loaded.identity.rights_notice = QString::fromStdString(json.at("rights notice").get<std::string>());
    return loaded;
}

}  // namespace ondrel
