#include "disk/jobs/info_jobs.h"

#include "disk/jobs/answer_records.h"
#include "disk/jobs/job_status.h"
#include "disk/jobs/job_requests.h"
#include "disk/jobs/user_session.h"

#include <algorithm>
#include <optional>

namespace ondrel::jobs {

namespace {
const std::string EMPTY_RECORD = "{}";

JobFailureTexts texts(const std::string& what, const std::string& failure)
{
    return {what + " failed(Timeout)!", failure};
}

void answer(DiskWorker& worker, const Record& record)
{
    worker.report_record(STATUS_OK, Value(record));
}

std::string text_or_na(const Record& identity, const char* key)
{
    const Value* value = identity.find(key);
    return value == nullptr ? "N/A" : value->as_text();
}

void add_p4_firmware(Record& answer, const Record& identity)
{
    answer.set("firmware type", identity.at("firmware type"));
    answer.set("firmware branch", identity.at("branch name"));
    answer.set("firmware compile time", identity.at("compiling date"));
    answer.set("firmware name", identity.at("firmware name"));
    for (const char* key : {"user version", "user configuration", "loader version", "loader configuration"}) {
        answer.set(key, text_or_na(identity, key));
    }
    answer.set("branch hash", identity.at("branch hash"));
    answer.set("branch commit", identity.at("branch commit"));
}

void add_build_info(Record& answer, const Record& build)
{
    answer.set("firmware type", build.at("firmware type"));
    answer.set("firmware branch", build.at("firmware branch"));
    answer.set("firmware compile time", build.at("firmware compile time"));
}
}  // namespace

void _read_identify(DiskWorker& worker, const JobRequest&)
{
    JobFailureTexts failure = texts("Read identify", "Read identify failed(The feature not supported)!");
    failure.trace_timeout = true;
    worker.guarded("identify", failure, [&] {
        UserSession user(worker.disk_name());
        const Record& identity = user.session().idfy();
        Record record;
        record.set("model name", identity.at("model name"));
        record.set("serial number", identity.at("serial number"));
        record.set("product version", identity.at("product version"));
        answer(worker, record);
    });
}

void _collect_disk_info(DiskWorker& worker, const JobRequest& request)
{
    const bool basic = InfoRequest::from_text(request.command).basic;
    worker.guarded("info", texts("Read disk information", "Read disk information failed(The feature not supported)!"),
                   [&] {
                       UserSession user(worker.disk_name());
                       const Record& identity = user.session().idfy();
                       const DeviceConfiguration configuration = user.read_device_configuration_info();
                       Record record;
                       for (const char* key : {"serial number", "model name", "firmware version", "product version"}) {
                           record.set(key, identity.at(key));
                       }
                       record.set("project", user.project());
                       add_configuration(record, configuration);
                       if (user.generation().firmware_in_identify) {
                           add_p4_firmware(record, identity);
                       } else {
                           record.set("firmware name", "!P4");
                           if (!basic) {
                               add_build_info(record, user.family().read_build_info());
                               for (const auto& entry : user.family().read_device_facts()) {
                                   record.set(entry.key, entry.value);
                               }
                           }
                       }
                       answer(worker, record);
                   });
}

void _read_smart_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("smart",
                   texts("Read SMART information", "Read SMART information failed(The feature not supported)!"), [&] {
                       UserSession user(worker.disk_name());
                       answer(worker, user.family().read_smart());
                   });
}

void _bad_block_table(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("bbt", texts("Read bad block table", "Read bad block table faild(The feature not supported)!"), [&] {
        UserSession user(worker.disk_name());
        FamilyUser& family = user.family();
        Record record;
        if (user.generation().tables == TableAnswers::listed) {
            const Value factory = family.read_factory_bbt();
            const Value grown = family.read_grown_bbt();
            const Value total = family.read_total_bbt();
            record.set("factory", bad_block_map(factory));
            record.set("new", bad_block_map(grown));
            record.set("total", bad_block_map(total));
        } else {
            const Value factory = family.read_factory_bbt();
            const Value total = family.read_total_bbt();
            const Record factory_map = factory.is_record() ? factory.as_record() : Record();
            const Record total_map = total.is_record() ? total.as_record() : Record();
            record.set("factory", factory);
            record.set("total", total);
            record.set("new", new_bad_blocks(total_map, factory_map));
        }
        answer(worker, record);
    });
}

void _read_pec_table(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("pec", texts("Read PEC table", "Read PEC table failed(The feature not supported)!"), [&] {
        UserSession user(worker.disk_name());
        FamilyUser& family = user.family();
        Record record;
        if (user.generation().tables == TableAnswers::listed) {
            record.set("pec table", p4_pec_table(family.read_pec_table()));
            record.set("overview", family.read_pec_overview());
        } else {
            const Value table = family.read_pec_table();
            const PecExtremes extremes = family.read_pec_extremes();
            record.set("min", extremes.min);
            record.set("max", extremes.max);
            record.set("ave", extremes.average);
            record.set("pec", table);
        }
        answer(worker, record);
    });
}

void _read_event_log(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("event", {"Parse event log failed(Timeout)!", "Read event log failed(The feature not supported)"},
                   [&] {
                       UserSession user(worker.disk_name());
                       if (!user.generation().event_log) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       const Record events = user.family().read_event_log();
                       Record sorted;
                       try {
                           sorted = sorted_events(events);
                       } catch (const std::exception&) {
                           worker.report(STATUS_FAILED, "Parse event log failed(old event format)!");
                           return;
                       }
                       answer(worker, sorted);
                   });
}

void _read_panic_log(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("panic", texts("Read panic log", "Read panic log failed(The feature not supported)!"), [&] {
        UserSession user(worker.disk_name());
        if (!user.generation().panic_log) {
            worker.report(STATUS_OK, EMPTY_RECORD);
            return;
        }
        const auto text = user.session().read_panic_log();
        if (!text || text->empty()) {
            worker.report(STATUS_OK, EMPTY_RECORD);
            return;
        }
        Record record;
        record.set("panic", *text);
        answer(worker, record);
    });
}

void _read_unecc_table(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("unecc",
                   texts("Read ECC & UNECC table", "Read ECC & UNECC table failed(The feature not supported)!"), [&] {
                       UserSession user(worker.disk_name());
                       if (!user.generation().unecc_table) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       try {
                           answer(worker, ecc_unecc(user.family().read_unecc_table()));
                       } catch (const report_device_error&) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                       }
                   });
}

void _read_die_table(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("die", texts("Read die information", "Read die information failed(disk not found)!"), [&] {
        UserSession user(worker.disk_name());
        try {
            answer(worker, die_list(user.family().read_die_table()));
        } catch (const report_device_error&) {
            worker.report(STATUS_OK, EMPTY_RECORD);
        }
    });
}

void _get_spb_manager_information(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("spb", texts("Read spb manager info", "Read spb manager info failed(The feature not supported)!"),
                   [&] {
                       UserSession user(worker.disk_name());
                       if (!user.generation().spb_manager) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       answer(worker, user.family().read_spb_manager());
                   });
}

void _check_boot_pin(DiskWorker& worker, const JobRequest&)
{
    answer(worker, Record{{"boot pin up", false}});
}

void _check_health(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("health", texts("Read health condition", "Read health condition failed(The feature not supported)!"),
                   [&] {
                       UserSession user(worker.disk_name());
                       answer(worker, Record{{"health", user.family().read_health()}});
                   });
}

void _get_ftl_configuration_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("ftl", {"Read FTL configuration info failed(Timeout)!", "Read FTL configuration info NOT support!"},
                   [&] {
                       UserSession user(worker.disk_name());
                       switch (user.generation().ftl) {
                       case FtlAnswer::empty:
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       case FtlAnswer::not_supported:
                           throw not_supported_error();
                       case FtlAnswer::read:
                           break;
                       }
                       answer(worker, user.family().read_ftl_configuration());
                   });
}

void _get_vpd_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("vpd", {"Read VPD info failed(Timeout)!", "Read VPD info failed!"}, [&] {
        UserSession user(worker.disk_name());
        const std::optional<Bytes> vpd = user.family().read_vpd();
        if (!vpd) {
            worker.report(STATUS_OK, "");
            return;
        }
        Items bytes;
        for (std::size_t i = 0; i < std::min<std::size_t>(257, vpd->size()); ++i) {
            bytes.emplace_back((*vpd)[i]);
        }
        answer(worker, Record{{"vpd", Value::list(std::move(bytes))}});
    });
}

}  // namespace ondrel::jobs
