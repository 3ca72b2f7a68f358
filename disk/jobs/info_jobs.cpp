#include "disk/jobs/info_jobs.h"

#include "disk/jobs/answer_records.h"
#include "disk/jobs/job_status.h"
#include "disk/jobs/user_session.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/projects/nvme_family/vt_user.h"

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
    const bool basic = request.command.find("-b") != std::string::npos;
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
                       if (user.is_p4()) {
                           add_p4_firmware(record, identity);
                       } else {
                           record.set("firmware name", "!P4");
                           if (!basic) {
                               add_build_info(record, user.vt() != nullptr ? user.vt()->read_build_info()
                                                                           : user.sx()->read_build_info());
                               if (user.vt() != nullptr) {
                                   const Record device = user.vt()->read_device_info();
                                   record.set("mcu version", device.at("mcu version"));
                                   record.set("TCG OPAL support or not", device.at("support"));
                               }
                           }
                       }
                       answer(worker, record);
                   });
}

void _read_smart_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("smart", texts("Read SMART information", "Read SMART information failed(The feature not supported)!"),
                   [&] {
                       UserSession user(worker.disk_name());
                       Record record;
                       if (VtUser* vt = user.vt()) {
                           record.set("type", "NVME");
                           record.set("standard smart",
                                      nvme_standard_smart(std::get<NVME_STANDARD_SMART_STRUCT>(vt->read_smart())));
                           if (user.is_p4()) {
                               for (const Record& snapshot : {vt->read_runtime_smart(), vt->read_last_time_smart(),
                                                              vt->read_total_smart(), vt->read_life_time_smart()}) {
                                   for (const auto& entry : snapshot) {
                                       record.set(entry.key, entry.value);
                                   }
                               }
                           }
                           for (const auto& entry : vt->read_internal_smart()) {
                               record.set(entry.key, entry.value);
                           }
                       } else {
                           record.set("standard smart", ata_standard_smart(user.sx()->read_smart()));
                           for (const auto& entry : user.sx()->read_internal_smart()) {
                               record.set(entry.key, entry.value);
                           }
                       }
                       answer(worker, record);
                   });
}

void _bad_block_table(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("bbt", texts("Read bad block table", "Read bad block table faild(The feature not supported)!"), [&] {
        UserSession user(worker.disk_name());
        Record record;
        if (user.is_p4()) {
            const Value factory = user.vt()->read_factory_bbt();
            const Value grown = user.vt()->read_grown_bbt();
            const Value total = user.vt()->read_total_bbt();
            record.set("factory", bad_block_map(factory));
            record.set("new", bad_block_map(grown));
            record.set("total", bad_block_map(total));
        } else {
            const Value factory = user.vt() != nullptr ? user.vt()->read_factory_bbt() : Value(user.sx()->read_factory_bbt());
            const Value total = user.vt() != nullptr ? user.vt()->read_total_bbt() : Value(user.sx()->read_total_bbt());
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
        Record record;
        if (user.is_p4()) {
            record.set("pec table", p4_pec_table(user.vt()->read_pec_table()));
            record.set("overview", pec_overview(user.vt()->read_pec_overview()));
        } else if (VtUser* vt = user.vt()) {
            const Value table = vt->read_pec_table();
            record.set("min", vt->get_min_pec_value());
            record.set("max", vt->get_max_pec_value());
            record.set("ave", vt->get_average_pec_value());
            record.set("pec", table);
        } else {
            SxUser* sx = user.sx();
            const Value table = sx->read_pec_table();
            record.set("min", sx->get_min_pec_value());
            record.set("max", sx->get_max_pec_value());
            record.set("ave", sx->get_average_pec_value());
            record.set("pec", table);
        }
        answer(worker, record);
    });
}

void _read_event_log(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("event", {"Parse event log failed(Timeout)!", "Read event log failed(The feature not supported)"}, [&] {
        UserSession user(worker.disk_name());
        if (user.is_p4() || user.is_k8()) {
            worker.report(STATUS_OK, EMPTY_RECORD);
            return;
        }
        const Record events = user.vt() != nullptr ? user.vt()->read_event_log() : user.sx()->read_event_log();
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
        if (user.is_p4() || user.is_k8()) {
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
    worker.guarded("unecc", texts("Read ECC & UNECC table", "Read ECC & UNECC table failed(The feature not supported)!"),
                   [&] {
                       UserSession user(worker.disk_name());
                       if (user.is_p4()) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       try {
                           const Value counts =
                               user.vt() != nullptr ? user.vt()->read_unecc_table() : user.sx()->read_unecc_table();
                           answer(worker, ecc_unecc(counts));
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
            if (VtUser* vt = user.vt()) {
                answer(worker, die_list(vt->read_die_table()));
                return;
            }
            Items dies;
            for (const auto& die : user.sx()->read_die_table()) {
                dies.emplace_back(Record{{"chn", die.chn}, {"dev", die.dev}, {"lun", die.lun}});
            }
            answer(worker, die_list(Value::list(std::move(dies))));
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
                       if (!user.is_p4()) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       answer(worker, spb_record(user.vt()->get_spb_manager_information()));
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
                       const std::string health =
                           user.vt() != nullptr ? user.vt()->health_conditon() : user.sx()->health_conditon();
                       answer(worker, Record{{"health", health}});
                   });
}

void _get_ftl_configuration_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("ftl", {"Read FTL configuration info failed(Timeout)!", "Read FTL configuration info NOT support!"},
                   [&] {
                       UserSession user(worker.disk_name());
                       if (user.is_p4()) {
                           worker.report(STATUS_OK, EMPTY_RECORD);
                           return;
                       }
                       if (user.vt() == nullptr) {
                           throw not_supported_error();
                       }
                       answer(worker, ftl_record(user.vt()->get_ftl_configuration_info()));
                   });
}

void _get_vpd_info(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("vpd", {"Read VPD info failed(Timeout)!", "Read VPD info failed!"}, [&] {
        UserSession user(worker.disk_name());
        VtUser* vt = user.vt();
        if (vt == nullptr || vt->read_identify().at("support vpd").as_int() == 0) {
            worker.report(STATUS_OK, "");
            return;
        }
        const Bytes vpd = vt->get_get_vpd_info();
        Items bytes;
        for (std::size_t i = 0; i < std::min<std::size_t>(257, vpd.size()); ++i) {
            bytes.emplace_back(vpd[i]);
        }
        answer(worker, Record{{"vpd", Value::list(std::move(bytes))}});
    });
}

}  // namespace ondrel::jobs
