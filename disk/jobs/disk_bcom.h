#pragma once
// `DiskBCom`: the worker of a drive that runs its loader. Every job opens a loader session
// (`DiskLoader`); it knows a smaller set of commands.

#include "disk/jobs/disk_worker.h"

namespace ondrel {

class DiskBCom : public DiskWorker {
    Q_OBJECT

public:
    DiskBCom(std::string disk_name, std::string serial_number, QObject* parent = nullptr);
    ~DiskBCom() override { wait_for_job(); }
    std::string session_kind() const override { return "DiskLoader"; }

protected:
    std::vector<Command> commands() override;
};

}  // namespace ondrel
