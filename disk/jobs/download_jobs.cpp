#include "disk/jobs/download_jobs.h"

#include "disk/disk_driver.h"
#include "disk/disk_user.h"
#include "disk/jobs/download_request.h"
#include "disk/jobs/job_requests.h"
#include "disk/jobs/job_status.h"
#include "disk/jobs/user_session.h"
#include "disk/projects/bad_block_address.h"
#include "disk/record/render.h"
#include "disk/time_out.h"
#include "utils/clock.h"

#include <algorithm>

namespace ondrel::jobs {

namespace {
using std::chrono::seconds;

const char* const SHUTDOWN_TEXT = "Please shutdown your computer, then execute the tool again!";
const char* const HOTPLUG_TEXT = "Please hotplug device, then execute the tool again!";
const char* const DISK_NOT_FOUND = "disk not found!";

void status(DiskWorker& worker, Record record)
{
    worker.report_record(STATUS_OK, Value(std::move(record)));
}

void blocking(DiskWorker& worker, int end, int time)
{
    status(worker, Record{{"status", "blocking"}, {"start", 0}, {"end", end}, {"time", time}});
}

void running(DiskWorker& worker, int progress)
{
    status(worker, Record{{"status", "running"}, {"progress", progress}});
}

void final_status(DiskWorker& worker, const char* name)
{
    status(worker, Record{{"status", name}, {"progress", 100}});
}

void describe(DiskWorker& worker, const std::string& text)
{
    status(worker, Record{{"status", "report"}, {"describe", text}});
}

// What the drive reports after its product version was written.
struct CurrentVersions {
    std::string configuration;
    std::string firmware_version;
    std::string product_version;
};

// Writes the product version on a fresh user session, reads back configuration and versions
// and reports them.
CurrentVersions write_and_read_back(DiskWorker& worker, const std::string& version)
{
    UserSession fresh(worker.disk_name());
    fresh.write_identify("product version", version);
    const Record identify = fresh.session().read_identify();
    const CurrentVersions current{fresh.read_device_configuration_info().board_config,
                                  fresh.session().idfy().at("firmware version").as_text(),
                                  identify.at("product version").as_text()};
    describe(worker, "Current config: " + current.configuration + "; fw version: " + current.firmware_version +
                         "; product version: " + current.product_version);
    return current;
}

// Writes the product version and reads it back: true when the drive then reports the
// package's product version, firmware version and configuration. A failure on the way is
// described and counts as not effective.
bool product_version_effective(DiskWorker& worker, const DownloadRequest& download)
{
    try {
        const CurrentVersions current = write_and_read_back(worker, download.version);
        return current.product_version == download.version && current.firmware_version == download.fw_ver &&
               current.configuration == download.config;
    } catch (const std::exception& error) {
        describe(worker, "Write product version crashed, " + render_record_text(Value::tuple({error.what()})));
        return false;
    }
}

// After a download without a product version: the relocated drive must open as a user-mode
// session again. Otherwise the job fails naming what answered instead.
void confirm_user_mode(DiskWorker& worker)
{
    try {
        UserSession fresh(worker.disk_name());
        return;
    } catch (const std::exception& error) {
        std::string found = "the drive did not open in user mode: " + std::string(error.what());
        try {
            const Record identify = DiskBase(worker.disk_name()).read_identify();
            const Value* model = identify.find("model name");
            if (model != nullptr && model->is_text()) {
                found = "the drive came back as \"" + model->as_text() + "\", not in user mode";
            }
        } catch (const std::exception&) {
            // The drive does not even identify: the session error says enough.
        }
        throw std::runtime_error(found);
    }
}

const char* const VERSION_NOT_EFFECTIVE = "Check disk info failed(Write product version not effective)!";

// The failure texts of one procedure.
struct ProcedureTexts {
    std::string timeout_summary;
    std::string failure_summary;
};

// Runs a download procedure under the two handlers: a "report" with the trace and a summary,
// then the final failure message.
void run_procedure(DiskWorker& worker, const ProcedureTexts& texts, const std::function<void()>& body)
{
    try {
        body();
    } catch (const time_out_error& error) {
        describe(worker, failure_trace("dnld", worker.drive_label(), error) + "\n" + texts.timeout_summary);
        worker.report(STATUS_TIMEOUT, "Upgrade failed(Timeout)!");
    } catch (const std::exception& error) {
        describe(worker, failure_trace("dnld", worker.drive_label(), error) + "\n" + texts.failure_summary);
        worker.report(STATUS_FAILED, fill_placeholder("Upgrade failed({})!", error.what()));
    }
}

// A session that can take the user image in the loader stage: a loader session, or the user
// session a different-configuration download keeps when it cannot find the loader (SATA).
class BurnTarget {
public:
    explicit BurnTarget(std::unique_ptr<LoaderSession> loader) : loader_(std::move(loader)), taker_(&loader_->family())
    {}
    explicit BurnTarget(FamilyUser& user) : taker_(&user) {}

    void low_level_format(bool keep) { taker_->session().low_level_format(keep); }

    // The loader burn step: the image, then the restart where the burn does not restart the
    // drive by itself.
    void burn_user_image(const Bytes& image, const std::string& version, const Generation& generation)
    {
        taker_->burn_user_image(image, version);
        if (!generation.restarts_after_burn) {
            taker_->session().reboot();
        }
    }

private:
    std::unique_ptr<LoaderSession> loader_;
    ImageTaker* taker_;
};

// The state one user-mode procedure works with.
class UserProcedure {
public:
    UserProcedure(DiskWorker& worker, DownloadRequest download)
        : worker_(worker), download_(std::move(download)), user_(worker.disk_name()),
          port_(user_.session().get_port_name()), generation_(user_.generation()),
          nvme_(generation_.family == BusFamily::nvme)
    {}

    void compatible_same_config()
    {
        blocking(worker_, 98, 14);
        loader_step();
        image_step();
        running(worker_, 99);
        if (nvme_ && worker_.is_system_disk()) {
            sleep_for(seconds(10));
            final_status(worker_, generation_.restart_status);
            return;
        }
        sleep_for(seconds(5));
        finish_after_wait(false, {});
    }

    void compatible_diff_config()
    {
        blocking(worker_, 98, 14);
        loader_step();
        delete_user_and_reboot();
        sleep_for(seconds(5));
        try {
            scan_device(port_);
            sleep_for(seconds(3));
            BurnTarget loader = find_loader();
            loader.burn_user_image(download_.image, download_.version, generation_);
        } catch (const std::exception&) {
            worker_.report(STATUS_LOST_DRIVE, nvme_ ? SHUTDOWN_TEXT : HOTPLUG_TEXT);
            return;
        }
        running(worker_, 99);
        sleep_for(seconds(5));
        finish_after_wait(false, {});
    }

    void incompatible_same_config()
    {
        int time = 60;
        std::optional<Record> saved;
        if (generation_.sizes_format_by_blocks) {
            user_.family().read_total_bbt();
            time = same_config_format_time(user_.read_device_configuration_info().block_number);
            user_.family().save_pec_table();
            if (generation_.remarks_kept_bad_blocks && download_.keep) {
                saved = user_.family().read_total_bbt().as_record();
            }
        }
        blocking(worker_, 97, time);
        user_.session().low_level_format(download_.keep);
        loader_step();
        image_step();
        sleep_for(seconds(time));
        running(worker_, 98);
        sleep_for(seconds(5));
        finish_after_wait(true, saved);
    }

    void incompatible_diff_config()
    {
        int time = 60;
        if (generation_.sizes_format_by_blocks) {
            time = different_config_format_time(user_.read_device_configuration_info().block_number);
            user_.family().save_pec_table();
        }
        blocking(worker_, 97, time + 10);
        std::optional<Record> saved;
        if (generation_.remarks_kept_bad_blocks && download_.keep) {
            saved = user_.family().read_total_bbt().as_record();
        }
        loader_step();
        delete_user_and_reboot();
        try {
            sleep_for(seconds(5));
            scan_device(port_);
            BurnTarget loader = find_loader();
            loader.low_level_format(download_.keep);
            sleep_for(seconds(5));
            loader.burn_user_image(download_.image, download_.version, generation_);
        } catch (const std::exception& error) {
            describe(worker_, failure_trace("dnld", worker_.drive_label(), error));
            worker_.report(STATUS_LOST_DRIVE, nvme_ ? SHUTDOWN_TEXT : HOTPLUG_TEXT);
            return;
        }
        sleep_for(seconds(time));
        running(worker_, 98);
        sleep_for(seconds(5));
        finish_after_wait(true, saved);
    }

private:
    void delete_user_and_reboot()
    {
        user_.family().delete_user_firmware();
        user_.session().reboot();
    }

    void loader_step()
    {
        if (!download_.loader_binary.empty()) {
            user_.family().take_loader_image(download_.loader_binary);
        }
    }

    void image_step() { user_.family().take_user_image(download_.image, download_.version); }

    BurnTarget find_loader()
    {
        if (!nvme_) {
            for (const auto& path : list_disks()) {
                if (worker_._relocated(path)) {
                    return BurnTarget(std::make_unique<LoaderSession>(path));
                }
            }
            return BurnTarget(user_.family());
        }
        const DeviceDriver device(port_.value_or(""));
        if (!device.is_disk_connected()) {
            throw std::runtime_error("the drive is not connected to its port after the restart");
        }
        return BurnTarget(std::make_unique<LoaderSession>(device.get_disk_name()));
    }

    // Relocation wait, then the version check; the lost-drive outcome when the drive stays away.
    void finish_after_wait(bool after_format, const std::optional<Record>& saved)
    {
        if (!worker_.wait_for_drive(port_)) {
            lost_drive();
            return;
        }
        if (after_format) {
            if (saved) {
                update_total_bbt(*saved);
            }
            running(worker_, 99);
        }
        version_check();
    }

    void lost_drive()
    {
        if (!nvme_) {
            throw std::runtime_error(DISK_NOT_FOUND);
        }
        final_status(worker_, generation_.restart_status);
    }

    void version_check()
    {
        if (download_.version.empty()) {
            confirm_user_mode(worker_);
            final_status(worker_, "finished");
            return;
        }
        if (product_version_effective(worker_, download_)) {
            final_status(worker_, "finished");
            return;
        }
        worker_.report(STATUS_FAILED, VERSION_NOT_EFFECTIVE);
    }

    void update_total_bbt(const Record& saved);

    DiskWorker& worker_;
    DownloadRequest download_;
    UserSession user_;
    std::optional<std::string> port_;
    const Generation& generation_;
    bool nvme_;
};

void UserProcedure::update_total_bbt(const Record& saved)
{
    UserSession fresh(worker_.disk_name());
    FamilyUser& family = fresh.family();
    const Record current = family.read_total_bbt().as_record();
    struct Mark {
        std::uint32_t die, plane, block;
    };
    std::vector<Mark> marks;
    std::vector<const RecordEntry*> dies;
    for (const auto& entry : saved) {
        dies.push_back(&entry);
    }
    const auto descending = [](const RecordEntry* a, const RecordEntry* b) {
        return a->key.as_int() > b->key.as_int();
    };
    std::sort(dies.begin(), dies.end(), descending);
    for (const RecordEntry* die : dies) {
        const Value* current_die = current.find(die->key);
        if (current_die == nullptr) {
            throw std::runtime_error("die " + std::to_string(die->key.as_int()) +
                                     " is missing from the bad-block table");
        }
        std::vector<const RecordEntry*> planes;
        for (const auto& entry : die->value.as_record()) {
            planes.push_back(&entry);
        }
        std::sort(planes.begin(), planes.end(), descending);
        for (const RecordEntry* plane : planes) {
            const Value* current_plane = current_die->find(plane->key);
            if (current_plane == nullptr) {
                throw std::runtime_error("plane " + std::to_string(plane->key.as_int()) + " of die " +
                                         std::to_string(die->key.as_int()) + " is missing from the bad-block table");
            }
            const auto& known = current_plane->items();
            for (const Value& block : plane->value.items()) {
                if (std::find(known.begin(), known.end(), block) == known.end()) {
                    marks.push_back({static_cast<std::uint32_t>(die->key.as_int()),
                                     static_cast<std::uint32_t>(plane->key.as_int()),
                                     static_cast<std::uint32_t>(block.as_int())});
                }
            }
        }
    }
    // An entry that does not fit a bad-block address refuses the whole step before any block is
    // marked, so a garbled table never marks a neighbouring block.
    for (const Mark& mark : marks) {
        bad_block_lba(mark.die, mark.plane, mark.block, false);
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        family.mark_bad_block(marks[i].die, marks[i].plane, marks[i].block, i + 1 == marks.size());
    }
}

// The loader-mode procedures of `DiskBCom`.
class LoaderProcedure {
public:
    LoaderProcedure(DiskWorker& worker, DownloadRequest download)
        : worker_(worker), download_(std::move(download)), loader_(worker.disk_name()),
          port_(loader_.session().get_port_name()), generation_(loader_.generation()),
          nvme_(generation_.family == BusFamily::nvme)
    {}

    void compatible()
    {
        blocking(worker_, 98, 14);
        burn();
        sleep_for(seconds(10));
        running(worker_, 99);
        finish();
    }

    void incompatible()
    {
        const int time = generation_.loader_format_seconds;
        blocking(worker_, 97, time);
        loader_.session().low_level_format(download_.keep);
        sleep_for(seconds(1));
        burn();
        sleep_for(seconds(time));
        running(worker_, 98);
        finish(true);
    }

private:
    void burn()
    {
        loader_.family().burn_user_image(download_.image, download_.version);
        if (!generation_.restarts_after_burn) {
            loader_.session().reboot();
        }
    }

    void finish(bool progress_99 = false)
    {
        if (!worker_.wait_for_drive(port_)) {
            if (!nvme_) {
                throw std::runtime_error(DISK_NOT_FOUND);
            }
            final_status(worker_, generation_.restart_status);
            return;
        }
        if (progress_99) {
            running(worker_, 99);
        }
        if (download_.version.empty()) {
            confirm_user_mode(worker_);
        } else if (!product_version_effective(worker_, download_)) {
            worker_.report(STATUS_FAILED, VERSION_NOT_EFFECTIVE);
            return;
        }
        final_status(worker_, "finished");
    }

    DiskWorker& worker_;
    DownloadRequest download_;
    LoaderSession loader_;
    std::optional<std::string> port_;
    const Generation& generation_;
    bool nvme_;
};
}  // namespace

int same_config_format_time(std::uint32_t block_count)
{
    return static_cast<int>(35ULL * block_count / 1000) + 40;
}

int different_config_format_time(std::uint32_t block_count)
{
    return static_cast<int>(32ULL * block_count / 1000) + 40;
}

void user_download(DiskWorker& worker, const JobRequest& request)
{
    DownloadRequest download = DownloadRequest::from_request(request);
    const bool incompatible = download.mode.incompatible;
    const bool different = download.mode.different_config;
    ProcedureTexts texts;
    if (incompatible && different) {
        texts = {"User disk incompatible upgrade with different config failed(timeout)",
                 "User disk incompatible upgrade with different config failed"};
    } else if (incompatible) {
        texts = {"User disk incompatible upgrade with the same config failed(timeout)",
                 "User disk incompatible upgrade with the same config failed"};
    } else if (different) {
        texts = {"User disk compatible upgrade with different config failed(Timeout)!",
                 "User disk compatible upgrade with different config failed!"};
    } else {
        texts = {"User disk compatible upgrade with the same config failed(timeout)",
                 "User disk compatible upgrade with the same config failed"};
    }
    run_procedure(worker, texts, [&] {
        UserProcedure procedure(worker, std::move(download));
        if (incompatible && different) {
            procedure.incompatible_diff_config();
        } else if (incompatible) {
            procedure.incompatible_same_config();
        } else if (different) {
            procedure.compatible_diff_config();
        } else {
            procedure.compatible_same_config();
        }
    });
}

void loader_download(DiskWorker& worker, const JobRequest& request)
{
    DownloadRequest download = DownloadRequest::from_request(request);
    const bool incompatible = download.mode.incompatible;
    const ProcedureTexts texts = incompatible ? ProcedureTexts{"Loader disk incompatible upgrade failed(timeout)",
                                                               "Loader disk incompatible upgrade failed"}
                                              : ProcedureTexts{"Loader disk compatible upgrade failed(timeout)",
                                                               "Loader disk compatible upgrade failed"};
    run_procedure(worker, texts, [&] {
        LoaderProcedure procedure(worker, std::move(download));
        if (incompatible) {
            procedure.incompatible();
        } else {
            procedure.compatible();
        }
    });
}

void _write_model_name(DiskWorker& worker, const JobRequest& request)
{
    JobFailureTexts texts{"Write model number failed(Timeout)!",
                          "Write model number failed(The feature not supported)!", true, false};
    worker.guarded("set.model-name", texts, [&] {
        const ModelNameRequest identity = ModelNameRequest::from_request(request);
        const std::string& model = identity.model;
        const std::string& serial = identity.serial;
        const std::string& version = identity.version;
        UserSession user(worker.disk_name());
        const auto write = [&](const char* target, const std::string& text) {
            if (!text.empty()) {
                user.write_identify(target, text);
            }
        };
        write("model name", model);
        write("serial number", serial);
        write("product version", version);
        const Record identify = user.session().read_identify();
        if (!model.empty() && identify.at("model name").as_text() != model) {
            worker.report(STATUS_FAILED, "set model name not effective");
        } else if (!serial.empty() && identify.at("serial number").as_text() != serial) {
            worker.report(STATUS_FAILED, "set serial number not effective");
        } else if (!version.empty() && identify.at("product version").as_text() != version) {
            worker.report(STATUS_FAILED, "set product version not effective");
        } else {
            worker.report(STATUS_OK, "success");
        }
    });
}

}  // namespace ondrel::jobs
