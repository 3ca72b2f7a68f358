#include "disk/jobs/disk_com.h"

#include "disk/errors.h"

namespace ondrel {

DiskCom::DiskCom(std::string disk_name, std::string serial_number, bool is_system_disk, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), is_system_disk, parent)
{
}

std::vector<DiskWorker::Command> DiskCom::commands()
{
    const auto pending = [this](const std::string& job, const std::string& failure) {
        return [this, job, failure](const JobRequest&) {
            guarded(job, {failure, failure}, [] { throw not_supported_error(); });
        };
    };
    return {
        {"dnld", pending("dnld", "Upgrade failed(Not Support)!")},
        {"info", pending("info", "Read disk information failed(The feature not supported)!")},
        {"smart", pending("smart", "Read SMART information failed(The feature not supported)!")},
        {"bbt", pending("bbt", "Read bad block table faild(The feature not supported)!")},
        {"pec", pending("pec", "Read PEC table failed(The feature not supported)!")},
        {"event", pending("event", "Read event log failed(The feature not supported)")},
        {"panic", pending("panic", "Read panic log failed(The feature not supported)!")},
        {"unecc", pending("unecc", "Read ECC & UNECC table failed(The feature not supported)!")},
        {"die", pending("die", "Read die information failed(disk not found)!")},
        {"spb", pending("spb", "Read spb manager info failed(The feature not supported)!")},
        {"set.model-name", pending("set.model-name", "Write model number failed(The feature not supported)!")},
        {"identify", pending("identify", "Read identify failed(The feature not supported)!")},
        {"check-pin", pending("check-pin", "")},
        {"health", pending("health", "Read health condition failed(The feature not supported)!")},
        {"ftl", pending("ftl", "Read FTL configuration info NOT support!")},
        {"vpd", pending("vpd", "Read VPD info failed!")},
        {"jfs", pending("jfs", "Read log failed(The feature not supported)!")},
    };
}

}  // namespace ondrel
