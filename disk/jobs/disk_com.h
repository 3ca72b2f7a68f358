#pragma once
// `DiskCom`: the worker of a drive that runs its user firmware. Every job opens a user-mode
// session (`DiskUser`) on the worker's current device path.

#include "disk/jobs/disk_worker.h"

namespace ondrel {

class DiskCom : public DiskWorker {
    Q_OBJECT

public:
    DiskCom(std::string disk_name, std::string serial_number, bool is_system_disk = false, QObject* parent = nullptr);
    ~DiskCom() override { wait_for_job(); }

protected:
    std::vector<Command> commands() override;
};

}  // namespace ondrel
