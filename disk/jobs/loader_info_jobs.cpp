#include "disk/jobs/info_jobs.h"
#include "disk/jobs/job_status.h"
#include "disk/jobs/user_session.h"
#include "disk/time_out.h"
#include "utils/clock.h"

namespace ondrel::jobs {

void loader_collect_disk_info(DiskWorker& worker, const JobRequest&)
{
    // A failure is told twice: its trace (code 1), then the usual message.
    const auto fail = [&](int code, const std::string& message, const std::exception& error) {
        worker.report(STATUS_END, failure_trace("info", worker.drive_label(), error));
        worker.report(code, message);
    };
    try {
        LoaderSession loader(worker.disk_name());
        worker.report_record(STATUS_OK, Value(loader.session().idfy()));
    } catch (const time_out_error& error) {
        fail(STATUS_TIMEOUT, "Read disk information failed(Timeout)!", error);
    } catch (const std::exception& error) {
        fail(STATUS_FAILED, "Read disk information failed(The feature not supported)!", error);
    }
}

void loader_read_panic_log(DiskWorker& worker, const JobRequest&)
{
    worker.guarded("panic",
                   {"Read panic log failed(Timeout)!", "Read panic log failed(The feature not supported)!", true, true},
                   [&] {
                       LoaderSession loader(worker.disk_name());
                       const auto text = loader.session().read_panic_log();
                       if (!text || text->empty()) {
                           worker.report(STATUS_OK, "{}");
                           return;
                       }
                       worker.report_record(STATUS_OK, Value(Record{{"panic", *text}}));
                   });
}

void loader_check_boot_pin(DiskWorker& worker, const JobRequest&)
{
    sleep_for(Milliseconds(200));
    Record record{{"boot pin up", false}};
    try {
        LoaderSession loader(worker.disk_name());
        if (loader.check_vendor_pin() != 0) {
            record.set("boot pin up", true);
        }
    } catch (const std::exception&) {
        // The answer says as far as it got.
    }
    worker.report_record(STATUS_OK, Value(record));
}

}  // namespace ondrel::jobs
