/*
 * Builds one DriveIdentity per drive from what the scan knows and what the basic information job
 * answers, and renders it as JSON. read_identities runs the job on the workers, eight at a time,
 * and pairs answers with drives by position. A job that fails or answers unreadable text is
 * recorded in that drive's problem field, so the other drives still get their results.
 */
#include "cli/drive_identity.h"

#include "cli/job_wait.h"
#include "disk/jobs/job_requests.h"
#include "disk/jobs/job_status.h"
#include "disk/record/parse.h"

#include <exception>

namespace ondrel::cli {

namespace {

// A missing key and a value that is not text both give an empty string, so an incomplete record
// leaves fields blank without counting as a problem.
std::string text_entry(const Record& record, const char* key)
{
    const Value* value = record.find(key);
    return value != nullptr && value->is_text() ? value->as_text() : std::string();
}

// NVMe drives are reached through their controller node, SATA drives through SCSI generic.
std::string bus_of(const std::string& node)
{
    return node.rfind("/dev/nvme", 0) == 0 ? "NVMe" : "SATA";
}

// Drives whose basic information is read at the same time.
constexpr std::size_t DRIVES_READ_AT_ONCE = 8;

JobRequest basic_information_request()
{
    return JobRequest{InfoRequest{true}.to_text(), {}, {}};
}

// What the scan knows of the drive, completed from the job's answer.
DriveIdentity identity_of(const FoundDrive& drive, const std::vector<JobMessage>& messages)
{
    DriveIdentity identity;
    // Filled before the answer is looked at, so a drive whose job failed is still identified by
    // node, serial and group.
    identity.node = drive.worker->disk_name();
    identity.serial = drive.worker->serial_number();
    identity.group = drive.group;
    identity.bus = bus_of(identity.node);
    identity.mode = drive.group == "loader" ? "loader" : "user";
    const JobMessage answer = final_message(messages);
    if (answer.code != STATUS_OK) {
        identity.problem = answer.text;
        return identity;
    }
    // A parse error is caught here so that it costs only this drive its details; the fields read
    // from the record then stay empty.
    try {
        const Record record = parse_record(answer.text);
        identity.project = text_entry(record, "project");
        identity.firmware = text_entry(record, "firmware version");
        identity.product_version = text_entry(record, "product version");
    } catch (const std::exception& error) {
        identity.problem = std::string("the basic information cannot be read: ") + error.what();
    }
    return identity;
}

}  // namespace

std::vector<DriveIdentity> read_identities(const std::vector<FoundDrive>& drives)
{
    std::vector<DiskWorker*> workers;
    for (const FoundDrive& drive : drives) {
        // Plain pointers are enough because drives shares ownership of the workers throughout the
        // call.
        workers.push_back(drive.worker.get());
    }
    const auto messages = run_jobs(workers, basic_information_request(), DRIVES_READ_AT_ONCE);
    std::vector<DriveIdentity> identities;
    for (std::size_t index = 0; index < drives.size(); ++index) {
        // Relies on run_jobs returning one message list per worker, in the order of workers.
        identities.push_back(identity_of(drives[index], messages[index]));
    }
    return identities;
}

nlohmann::ordered_json identity_json(const DriveIdentity& identity)
{
    nlohmann::ordered_json json = {{"node", identity.node},         {"serial", identity.serial},
                                   {"group", identity.group},       {"bus", identity.bus},
                                   {"project", identity.project},   {"mode", identity.mode},
                                   {"firmware", identity.firmware}, {"product_version", identity.product_version}};
    // The key is present only when something went wrong, while the other keys appear even with
    // empty values.
    if (!identity.problem.empty()) {
        json["problem"] = identity.problem;
    }
    return json;
}

}  // namespace ondrel::cli
