/*
 * Picks the one package entry that fits a drive and decodes its images into an upgrade target, or
 * leaves the target unassigned and queues messages saying why. The run first settles the drive's
 * identity, then applies the version gate, collects the fitting items of the packages, and only
 * then judges how many there are. Messages and target gather in result_, which is moved out at the
 * end, so a Selection serves a single run. A match_error from the matching is not caught here and
 * ends the selection.
 */
#include "upgrade/package_selection.h"

#include "disk/record/render.h"
#include "upgrade/base64.h"
#include "upgrade/json_record.h"

#include <QString>

namespace ondrel {

namespace {

using Json = nlohmann::ordered_json;

const std::string NOT_FOUND = "Upgrade file not found, please put the upgrade files under the \"fwb\" folder";
const std::string MULTIPLE_ITEMS = "There are multiple disk info eligible for upgrade";

// Pointers into the caller's packages, owning nothing; the packages must stay alive and unchanged
// while a candidate is in use. A null item means that none has been found yet.
struct Candidate {
    const std::string* package_path = nullptr;
    const Json* bins = nullptr;
    const Json* item = nullptr;
};

// Takes the place of a "product bins" that is absent or not an object, so text_of can search it
// like a real one. It is static because a Candidate may keep its address after look_at_entry
// returns.
const Json& empty_object()
{
    static const Json empty = Json::object();
    return empty;
}

std::string flag_text(bool flag)
{
    return flag ? "True" : "False";
}

std::string upper(const std::string& text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

class Selection {
public:
    // Everything but the drive is held by reference, so the arguments must outlive the Selection.
    // The drive is copied into result_, where later steps may change it without touching the
    // input.
    Selection(const PackageMap& packages, const SelectionInput& input, const UpgradeRecords& records,
              const UpgradeLog& log, const std::vector<RefusedPackage>& refused)
        : packages_(packages), input_(input), records_(records), log_(log), refused_(refused)
    {
        result_.drive = input.drive;
    }

    UpgradeSelection run()
    {
        // Clearing the versions makes take_loader_identity look for a saved record. Without one
        // they stay empty, and the items are then matched by serial number prefix.
        if (input_.loader_mode) {
            result_.drive.config.clear();
            result_.drive.firmware_version.clear();
            result_.drive.product_version.clear();
            log_("Current disk status is loader");
        }
        // The order matters: the gate reads the firmware version that take_loader_identity may
        // just have filled in. The first failure stops the run, so only its message is shown.
        if (!take_loader_identity() || !passes_version_gate()) {
            return std::move(result_);
        }
        log_("2. ---------------------------------->");
        log_("Getting upgrade file...");
        for (const auto& [path, files] : packages_.items()) {
            log_("Parsing " + path);
            for (const Json& entry : files) {
                if (!look_at_entry(path, entry)) {
                    return std::move(result_);
                }
            }
        }
        log_("3. ---------------------------------->");
        log_("Checking upgrade files...");
        check_targets();
        // A member is not moved on return by itself; without std::move the decoded images would be
        // copied.
        return std::move(result_);
    }

private:
    // The working copy, not input_.drive, so the caller gets back the identity that the selection
    // really used.
    DriveVersions& drive() { return result_.drive; }

    void show(const char* header, const std::string& body) { result_.messages.push_back({header, body}); }

    // True means go on, with or without a record. A known configuration and firmware version are
    // enough to skip the record: with "AB1", "F1" and an empty product version it is not read, and
    // has_all_versions then stays false, which leaves the serial number prefix to decide.
    bool take_loader_identity()
    {
        if ((!drive().config.empty() && !drive().firmware_version.empty()) || !records_.has_loader_identity()) {
            return true;
        }
        const std::string& serial = drive().serial_number;
        log_("Find " + serial + " file exist in temp folder, get disk info from it");
        // Must yield at least three texts, in the order configuration, firmware version, product
        // version.
        const std::vector<std::string> parts = records_.read_loader_identity();
        drive().config = parts[0];
        drive().firmware_version = parts[1];
        drive().product_version = parts[2];
        log_("Disk info get from file temp/" + serial + ":");
        log_("Config = " + parts[0] + "; firmware version = " + parts[1] + "; product version = " + parts[2]);
        // The drive has already taken over the parts, so a result that stops here still carries
        // the incomplete identity.
        if (parts[0].empty() || parts[1].empty() || parts[2].empty()) {
            log_("WARNING: Unknown disk type");
            show("warning", "Unknown disk type");
            return false;
        }
        return true;
    }

    bool passes_version_gate()
    {
        const std::string version = upper(drive().firmware_version);
        // Texts are compared character by character: "vtk8000z" becomes "VTK8000Z", which sorts
        // before "VTK8001A" at the seventh character and is refused. Versions that do not begin
        // with "VTK8" pass, and so does an empty one, so a drive known only by its serial number
        // goes on.
        if (version.rfind("VTK8", 0) == 0 && version < "VTK8001A") {
            log_("WARNING: Fw version before \"VTK8001A\" not support upgrade by this tool");
            show("warning", "Current disk firmware version not support upgrade");
            return false;
        }
        return true;
    }

    // The images are logged only as present or not, since their text can be megabytes long. The
    // last line is the heading for the items that look_at_entry logs next.
    void log_bins(const Json& bins)
    {
        log_("Package[product bins]:");
        log_("Config: " + text_of(bins, "fw config") + ", firmware version: " + text_of(bins, "fw ver") +
             ", product version: " + text_of(bins, "product version"));
        log_("User bin exist: " + flag_text(!text_of(bins, "user bin").empty()));
        log_("Loader bin exist: " + flag_text(!text_of(bins, "loader bin").empty()));
        log_("User type: " + text_of(bins, "user type"));
        log_("Loader type: " + text_of(bins, "loader type"));
        log_("Package[disk info]:");
    }

    // False when the selection stops here.
    bool look_at_entry(const std::string& path, const Json& entry)
    {
        Candidate candidate;
        const auto bins_found = entry.find("product bins");
        const Json& bins = bins_found != entry.end() && bins_found->is_object() ? *bins_found : empty_object();
        log_bins(bins);
        note_installed_version(path, bins);
        const auto info = entry.find("disk info");
        // A package entry without usable items is only logged; returning true lets the search go
        // on with the next entry.
        if (info == entry.end() || !info->is_array() || info->empty()) {
            log_("ERROR: Invalid package, lack of disk info");
            return true;
        }
        for (const Json& item : *info) {
            log_(render_record_text(json_to_value(item)));
            if (!is_eligible(path, bins, item)) {
                continue;
            }
            // The candidate is local to the entry, so this catches two fitting items within one
            // entry and ends the whole selection. One fitting item in each of two entries passes
            // here and leaves two targets, which check_targets reports instead.
            if (candidate.item != nullptr) {
                log_(MULTIPLE_ITEMS);
                show("info", MULTIPLE_ITEMS);
                return false;
            }
            candidate = {&path, &bins, &item};
            targets_.push_back(candidate);
        }
        return true;
    }

    // A package whose firmware the drive already runs: when nothing else fits, the drive is up to
    // date rather than short of an upgrade file.
    void note_installed_version(const std::string& path, const Json& bins)
    {
        // The first such package is kept, and later ones do not replace it. The product version
        // must be known but is not compared.
        if (up_to_date_package_.empty() && has_all_versions(drive()) && !text_of(bins, "fw ver").empty() &&
            upper(text_of(bins, "fw config")) == upper(drive().config) &&
            upper(text_of(bins, "fw ver")) == upper(drive().firmware_version)) {
            up_to_date_package_ = path;
        }
    }

    void show_not_found()
    {
        log_("WARNING: " + NOT_FOUND);
        // Being up to date comes before the refused packages: their reasons are shown only when no
        // accepted package carries the firmware the drive runs.
        if (!up_to_date_package_.empty()) {
            log_("The disk already runs the firmware of " + up_to_date_package_ + ", it is up to date");
            show("info", "The disk is up to date: it already runs firmware version " + drive().firmware_version +
                             " (product version " + drive().product_version +
                             ") from the upgrade files under the \"fwb\" folder, nothing to upgrade");
            return;
        }
        std::string body = NOT_FOUND;
        for (const RefusedPackage& refused : refused_) {
            body += "\n" + refused.path + " was left out: " + refused.reason;
        }
        show("info", body);
    }

    bool is_eligible(const std::string& path, const Json& bins, const Json& item)
    {
        if (has_all_versions(drive())) {
            if (!disk_info_matches(item, drive())) {
                log_(
                    "WARNING: Package[disk info] <config & version> mismatch with current disk <config & firmware "
                    "version(product version)>");
                return false;
            }
            log_("Package[disk info] matches the current disk");
            // flag_of gives false for an absent flag, so on a system disk an item that does not
            // say it is compatible is turned down as well.
            if (input_.is_system_disk && !flag_of(item, "is compatible")) {
                log_("WARNING: System disk not support incompatible upgrade");
                return false;
            }
            // The exact, case-sensitive comparison that prepare_target repeats for
            // target.different, so a system disk accepted on this route ends up with that flag
            // false.
            if (input_.is_system_disk && drive().config != text_of(bins, "fw config")) {
                log_("WARNING: System disk not support upgrade with different config");
                return false;
            }
            return true;
        }
        if (disk_info_matches(item, drive())) {
            log_("Package: " + path + " can be used for upgrading the current disk");
            return true;
        }
        log_("WARNING: Package[disk info] <sn_prefix> mismatch with current <disk serial number>");
        return false;
    }

    // Runs once all packages have been walked, because only then is it known that a fitting item
    // is the sole one. With several, none is preferred and no target is made.
    void check_targets()
    {
        if (targets_.empty()) {
            show_not_found();
            return;
        }
        if (targets_.size() > 1) {
            log_("WARNING: There are multiple upgrade files eligible for upgrade under the \"fwb\" directory");
            show("warning", "There are multiple files eligible for upgrade under the \"fwb\" directory");
            return;
        }
        prepare_target(targets_.front());
    }

    // Runs before anything is decoded. A true result guarantees a non-empty "user bin" text, a
    // type that fits the project and a non-empty "fw config", all of which prepare_target relies
    // on.
    bool check_user_image(const std::string& path, const Json& bins)
    {
        const std::string type = text_of(bins, "user type");
        if (text_of(bins, "user bin").empty()) {
            log_("WARNING: User binary not found in " + path);
            show("info", NOT_FOUND);
            return false;
        }
        if (type.empty()) {
            log_("WARNING: Unknown user binary type, please check your upgrade file " + path);
            show("warning", "Unknown user binary type, please check your upgrade file");
            return false;
        }
        if (!binary_type_matches(input_.project, type)) {
            log_("WARNING: Disk project is " + input_.project + ", but user binary type is " + type +
                 ", mismatch, please check your upgrade file " + path);
            show("warning", "Wrong user binary file, please check your upgrade file");
            return false;
        }
        // The download checks the configuration the drive runs afterwards against this one: an
        // entry without it would write the firmware and only then fail.
        if (text_of(bins, "fw config").empty()) {
            log_(
                "WARNING: The package entry has no \"fw config\", the configuration the drive runs after the "
                "upgrade cannot be checked, please check your upgrade file " +
                path);
            show("warning", "The upgrade file has no \"fw config\", please check your upgrade file");
            return false;
        }
        return true;
    }

    // The loader image is optional: without one the result is true and target.loader_binary stays
    // as constructed. False means that an image is there but its type is missing or wrong, and the
    // whole target is then given up.
    bool take_loader_image(const std::string& path, const Json& bins, UpgradeTarget& target)
    {
        const auto loader_bin = bins.find("loader bin");
        if (loader_bin == bins.end() || !loader_bin->is_string() || loader_bin->get_ref<const std::string&>().empty()) {
            log_("Loader binary not exist");
            return true;
        }
        const std::string type = text_of(bins, "loader type");
        if (type.empty()) {
            log_("WARNING: Unknown loader binary type, please check your upgrade file " + path);
            show("warning", "Unknown loader binary type, please check your upgrade file");
            return false;
        }
        if (!binary_type_matches(input_.project, type)) {
            log_("WARNING: disk project is " + input_.project + ", but loader binary type is " + type);
            show("warning", "Wrong loader binary file, please check your upgrade file");
            return false;
        }
        target.loader_binary = decode_base64(loader_bin->get_ref<const std::string&>(), MAX_IMAGE_BYTES);
        log_("Loader binary exist");
        return true;
    }

    // Fills a local target and assigns it to result_ as the last step, so an early return never
    // leaves a half-filled one behind.
    void prepare_target(const Candidate& candidate)
    {
        const std::string& path = *candidate.package_path;
        const Json& bins = *candidate.bins;
        if (!check_user_image(path, bins)) {
            return;
        }
        UpgradeTarget target;
        target.package_path = path;
        // Neither at nor get_ref can fail here: check_user_image found a non-empty text under this
        // key.
        target.binary = decode_base64(bins.at("user bin").get_ref<const std::string&>(), MAX_IMAGE_BYTES);
        log_("User binary exist");
        target.different = drive().config != text_of(bins, "fw config");
        if (!take_loader_image(path, bins, target)) {
            return;
        }
        target.compatibility = flag_of(*candidate.item, "is compatible");
        // "keep bbt" is read only for an incompatible upgrade; otherwise the member keeps its
        // initial value. The warning goes out together with a target, so a queued message does not
        // mean that the selection failed.
        if (!target.compatibility) {
            target.keep_bbt = flag_of(*candidate.item, "keep bbt");
            show("information", incompatibility_warning(target.keep_bbt));
        }
        target.upgraded_config = text_of(bins, "fw config");
        target.upgraded_fw_ver = text_of(bins, "fw ver");
        target.upgraded_pv = text_of(bins, "product version");
        // Must come before the move below, after which the target's texts can no longer be relied
        // on.
        log_summary(target);
        result_.target = std::move(target);
    }

    void log_summary(const UpgradeTarget& target)
    {
        log_("Upgrade Summary:");
        log_("Current Config:          " + drive().config + " => Upgrade Config:           " + target.upgraded_config);
        log_("Current Fw Version:      " + drive().firmware_version +
             " => Upgrade Fw Version:       " + target.upgraded_fw_ver);
        log_("Current Product Version: " + drive().product_version +
             " => Upgrade Product Version:  " + target.upgraded_pv);
        log_("Is Compatible Upgrade:   " + flag_text(target.compatibility));
        if (!target.compatibility) {
            log_("Keep BBT:                " + flag_text(target.keep_bbt));
        }
    }

    const PackageMap& packages_;
    const SelectionInput& input_;
    const UpgradeRecords& records_;
    const UpgradeLog& log_;
    const std::vector<RefusedPackage>& refused_;
    UpgradeSelection result_;
    // Fitting items gathered over all entries; check_targets goes on only with exactly one.
    std::vector<Candidate> targets_;
    std::string up_to_date_package_;  // a package whose firmware the drive runs, if any
};

}  // namespace

UpgradeSelection get_upgrade_files(const PackageMap& packages, const SelectionInput& input,
                                   const UpgradeRecords& records, const UpgradeLog& log,
                                   const std::vector<RefusedPackage>& refused)
{
    return Selection(packages, input, records, log, refused).run();
}

std::string incompatibility_warning(bool keep_bbt)
{
    std::string text =
        "There is compatibility problem with the target firmware, upgrading will cause data loss, it is strongly "
        "recommended that backup all important files before performing this upgrade";
    // An item without a "keep bbt" entry arrives here as false, so its warning includes the
    // clearing.
    if (!keep_bbt) {
        text += ", The BBT will be cleared";
    }
    return text;
}

}  // namespace ondrel
