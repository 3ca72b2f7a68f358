#pragma once
// The two device requests a caller may send through the helper, checked and carried out: an
// NVMe admin command (NVME_IOCTL_ADMIN_CMD) and an SG_IO request with an ATA PASS-THROUGH
// block. A caller hands over the record and its data as bytes; the helper checks every field
// it acts on, points the record at buffers of its own, issues it through the device back-end
// and answers the record, the data read and the sense bytes.

#include "helper/protocol/helper_names.h"
#include "helper/service/batch_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace ondrel::helper {

// A request the helper will not carry out, with the bus error name to answer.
class Refusal : public std::runtime_error {
public:
    Refusal(const char* name, const std::string& text) : std::runtime_error(text), name_(name) {}
    const char* name() const { return name_; }

private:
    const char* name_;
};

// Checks that the caller may do an action; raises a Refusal when not.
using Authorise = std::function<void(Action action)>;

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

NvmeAnswer run_nvme_admin(int descriptor, const QByteArray& record, const QByteArray& data, const Authorise& authorise);
SgAnswer run_sg_io(int descriptor, const QByteArray& header, const QByteArray& cdb, const QByteArray& data,
                   const Authorise& authorise);
// `count` admin commands that send data or none, in order, stopping after the first whose
// result is not 0. `batch_file` holds their records and then their data (see
// helper/client/shared_batch_file.h); the records are copied out before they are checked.
BatchAnswer run_nvme_batch(int descriptor, std::uint32_t count, int batch_file, KeptBatchMappings& mappings,
                           const Authorise& authorise);

}  // namespace ondrel::helper
