#include "disk/jobs/disk_bcom.h"

#include "disk/errors.h"

namespace ondrel {

DiskBCom::DiskBCom(std::string disk_name, std::string serial_number, QObject* parent)
    : DiskWorker(std::move(disk_name), std::move(serial_number), false, parent)
{
}

std::vector<DiskWorker::Command> DiskBCom::commands()
{
    const auto pending = [this](const std::string& job, const std::string& failure) {
        return [this, job, failure](const JobRequest&) {
            guarded(job, {failure, failure}, [] { throw not_supported_error(); });
        };
    };
    return {
        {"panic", pending("panic", "Read panic log failed(The feature not supported)!")},
        {"check-pin", pending("check-pin", "")},
        {"info", pending("info", "Read disk information failed(The feature not supported)!")},
        {"dnld", pending("dnld", "Upgrade failed(Not Support)!")},
        {"jfs", pending("jfs", "Read JFS log failed(The feature not supported)!")},
    };
}

}  // namespace ondrel
