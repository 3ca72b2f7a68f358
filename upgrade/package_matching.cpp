/*
 * Decides whether the entries of a package fit a drive. An item is judged by configuration and
 * versions when the drive has all three, otherwise by the serial number prefix; a mismatch on one
 * route does not lead to the other. text_of and flag_of turn absent or wrongly typed entries into
 * an empty text or false, so the comparisons need no type checks of their own.
 */
#include "upgrade/package_matching.h"

#include <QRegularExpression>
#include <QString>

namespace ondrel {

namespace {

bool contains_ignoring_case(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

bool versions_match(const std::string& disk_fw_ver, const DriveVersions& drive)
{
    // Checked before the expression is built; the sizes count bytes, and exactly 256 still passes.
    if (drive.firmware_version.size() > MAX_MATCH_VERSION_LENGTH ||
        drive.product_version.size() > MAX_MATCH_VERSION_LENGTH) {
        throw match_error("the drive's firmware or product version is longer than " +
                          std::to_string(MAX_MATCH_VERSION_LENGTH) + " characters");
    }
    if (disk_fw_ver.size() > MAX_DISK_FW_VER_LENGTH) {
        throw match_error("the package's \"disk fw ver\" is longer than " + std::to_string(MAX_DISK_FW_VER_LENGTH) +
                          " characters");
    }
    // The versions go in unescaped: "AB12" and "1.0" give AB12|1.0, found anywhere in the text,
    // with the dot standing for any character.
    const QString pattern = QString::fromStdString(drive.firmware_version + "|" + drive.product_version);
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        throw match_error("the versions \"" + drive.firmware_version + "\" and \"" + drive.product_version +
                          "\" make no valid expression: " + expression.errorString().toStdString());
    }
    return expression.match(QString::fromStdString(disk_fw_ver)).hasMatch();
}

}  // namespace

bool binary_type_matches(const std::string& project, const std::string& type)
{
    if (project == "S4/S5/S6") {
        const QString text = QString::fromStdString(type);
        return contains_ignoring_case(text, "S4") || contains_ignoring_case(text, "S5") ||
               contains_ignoring_case(text, "S6");
    }
    return type.find(project) != std::string::npos;
}

bool has_all_versions(const DriveVersions& drive)
{
    return !drive.config.empty() && !drive.firmware_version.empty() && !drive.product_version.empty();
}

bool disk_info_matches(const nlohmann::ordered_json& item, const DriveVersions& drive)
{
    if (has_all_versions(drive)) {
        // Only the drive's side is put in upper case. A different configuration skips
        // versions_match, so its match_error can arise only for an item whose configuration fits.
        return text_of(item, "disk config") == QString::fromStdString(drive.config).toUpper().toStdString() &&
               versions_match(text_of(item, "disk fw ver"), drive);
    }
    const std::string prefix = text_of(item, "disk sn prefix");
    // Every text starts with the empty text, so without this check an item lacking a prefix would
    // fit every drive.
    if (prefix.empty()) {
        return false;
    }
    return QString::fromStdString(drive.serial_number).toUpper().startsWith(QString::fromStdString(prefix).toUpper());
}

const std::string& text_of(const nlohmann::ordered_json& object, const char* key)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string absent;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return absent;
    }
    return found->get_ref<const std::string&>();
}

bool flag_of(const nlohmann::ordered_json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace ondrel
