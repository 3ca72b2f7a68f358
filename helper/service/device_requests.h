#pragma once
// The device requests a caller may send through the helper, in two steps. Checking takes the
// bytes the caller handed over, checks every field the helper acts on against the commands the
// tool sends (command_policy.h) and answers the action the request needs, before anything is
// authorised, allocated or mapped. Running, once the caller is authorised, points a copy of the
// record at page-aligned buffers of the helper's own (whole pages, at least one, so a drive that
// transfers more than it was asked for writes into nothing else), issues it through the device
// back-end and answers the record, the data read and the sense bytes.

#include "helper/service/actions.h"
#include "helper/service/batch_file.h"
#include "helper/service/refusal.h"

#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"

#include <QByteArray>

#include <cstdint>
#include <set>
#include <vector>

namespace ondrel::helper {

struct CheckedNvmeCommand {
    NVME_PASS_THROUGH_CMD command{};  // its addr points nowhere; its time limit is clamped
    Action action = Action::destructive;
    bool sends_data = false;
};

struct CheckedSgRequest {
    sg_io_hdr_t header{};  // its pointers point nowhere; its time limit is clamped
    std::vector<std::uint8_t> cdb;
    Action action = Action::destructive;
};

struct CheckedBatch {
    std::vector<NVME_PASS_THROUGH_CMD> commands;
    std::set<Action> actions;
    BatchFile file;
};

struct NvmeAnswer {
    int result = 0;
    QByteArray record;
    QByteArray data;  // what the drive sent, for a command that reads
};

struct SgAnswer {
    int result = 0;
    QByteArray header;
    QByteArray data;  // what the drive sent, for SG_DXFER_FROM_DEV
    QByteArray sense;
};

struct BatchAnswer {
    int issued = 0;
    int last_result = 0;
};

// Each raises a Refusal for a request the helper does not carry.
CheckedNvmeCommand check_nvme_admin(const QByteArray& record, const QByteArray& data);
CheckedSgRequest check_sg_io(const QByteArray& header, const QByteArray& cdb, const QByteArray& data);
// `count` admin commands that send data, in a batch file (helper/client/shared_batch_file.h):
// the file's type, seal and size are checked and its records read, nothing is mapped.
CheckedBatch check_nvme_batch(std::uint32_t count, int batch_file);

NvmeAnswer run_nvme_admin(int descriptor, const CheckedNvmeCommand& checked, const QByteArray& data);
SgAnswer run_sg_io(int descriptor, const CheckedSgRequest& checked, const QByteArray& data);
// Maps the batch file (or takes the user's kept mapping of it) and issues the commands in
// order, stopping after the first whose result is not 0.
BatchAnswer run_nvme_batch(int descriptor, const CheckedBatch& batch, KeptBatchMappings& mappings);

}  // namespace ondrel::helper
