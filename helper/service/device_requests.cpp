/*
 * Turns the bytes a caller sent into checked requests and runs those on an open device. The check
 * functions copy the records, drop the caller's pointers, apply the command policy, shorten time
 * limits and match the data to the lengths; they touch no device. The run functions repeat none of
 * this, so they must be given a checked request together with the same data. They put in the
 * helper's own buffer addresses for the ioctl; the single-command answers have these cleared
 * again.
 */
#include "helper/service/device_requests.h"

#include "disk/platform/device_backend.h"
#include "helper/protocol/helper_names.h"
#include "helper/protocol/transfer_limits.h"
#include "helper/service/command_policy.h"
#include "helper/service/page_buffer.h"

#include <cstring>

namespace ondrel::helper {

namespace {
[[noreturn]] void refuse(const std::string& text)
{
    throw Refusal(ERROR_REFUSED, text);
}

QByteArray bytes_of(const void* record, std::size_t size)
{
    return QByteArray(static_cast<const char*>(record), static_cast<int>(size));
}

NVME_PASS_THROUGH_CMD admin_record(const std::uint8_t* bytes)
{
    // Copied byte by byte because the source need not be aligned for the struct. The address
    // belongs to the caller's process and is dropped; the run functions set their own.
    NVME_PASS_THROUGH_CMD command{};
    std::memcpy(&command, bytes, sizeof command);
    command.addr = 0;
    return command;
}
}  // namespace

CheckedNvmeCommand check_nvme_admin(const QByteArray& record, const QByteArray& data)
{
    if (static_cast<std::size_t>(record.size()) != NVME_RECORD_BYTES) {
        refuse("an admin command record has " + std::to_string(NVME_RECORD_BYTES) + " bytes, not " +
               std::to_string(record.size()));
    }
    CheckedNvmeCommand checked;
    checked.command = admin_record(reinterpret_cast<const std::uint8_t*>(record.constData()));
    const CommandRule rule = nvme_command_rule(checked.command);
    checked.action = rule.action;
    checked.sends_data = rule.transfer == Transfer::to_device;
    // Set only once the rule is known, and on the stored copy, so the shortened limit is the one
    // that runs.
    checked.command.timeout_ms = clamped_time_limit(checked.command.timeout_ms, rule.time_limit);
    const auto given = static_cast<std::uint32_t>(data.size());
    // A command that writes needs exactly data_len bytes, as run_nvme_admin() fills its buffer
    // from them. Any other command must come with none: a 4096-byte read has data_len 4096 and
    // empty data.
    if (checked.sends_data ? given != checked.command.data_len : !data.isEmpty()) {
        refuse("the " + std::to_string(given) + " bytes sent do not match the command's data_len of " +
               std::to_string(checked.command.data_len) + (checked.sends_data ? "" : " read from the drive"));
    }
    return checked;
}

CheckedSgRequest check_sg_io(const QByteArray& header, const QByteArray& cdb, const QByteArray& data)
{
    if (static_cast<std::size_t>(header.size()) != SG_HEADER_BYTES) {
        refuse("an sg_io_hdr has " + std::to_string(SG_HEADER_BYTES) + " bytes, not " + std::to_string(header.size()));
    }
    CheckedSgRequest checked;
    std::memcpy(&checked.header, header.constData(), sizeof checked.header);
    // These four point into the caller's process. run_sg_io() fills in the first three and usr_ptr
    // stays null.
    checked.header.cmdp = nullptr;
    checked.header.dxferp = nullptr;
    checked.header.sbp = nullptr;
    checked.header.usr_ptr = nullptr;
    // run_sg_io() passes cmd_len on unchanged, so it has to be the size of the block really held.
    if (checked.header.cmd_len != cdb.size()) {
        refuse("cmd_len " + std::to_string(checked.header.cmd_len) + " does not describe the " +
               std::to_string(cdb.size()) + "-byte command block");
    }
    checked.cdb.assign(cdb.begin(), cdb.end());
    const CommandRule rule = ata_command_rule(checked.header, checked.cdb.data(), checked.cdb.size());
    checked.action = rule.action;
    checked.header.timeout = clamped_time_limit(checked.header.timeout, rule.time_limit);
    const bool to_device = rule.transfer == Transfer::to_device;
    if (to_device ? static_cast<std::uint32_t>(data.size()) != checked.header.dxfer_len : !data.isEmpty()) {
        refuse("the data sent does not match dxfer_len and dxfer_direction");
    }
    return checked;
}

CheckedBatch check_nvme_batch(std::uint32_t count, int batch_file)
{
    // Checked before the count is used to size the read of the records.
    if (count == 0 || count > MAX_BATCH_PIECES) {
        refuse("a batch holds 1 to " + std::to_string(MAX_BATCH_PIECES) + " admin commands, not " +
               std::to_string(count));
    }
    CheckedBatch batch;
    batch.file = read_batch_file(batch_file, MAX_BATCH_FILE_BYTES, count * NVME_RECORD_BYTES);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        NVME_PASS_THROUGH_CMD command = admin_record(batch.file.records.data() + i * NVME_RECORD_BYTES);
        const CommandRule rule = nvme_command_rule(command);
        // A batch answer has no place for data from the drive. Commands without data are allowed,
        // so a commit can follow its downloads.
        if (rule.transfer != Transfer::to_device && command.data_len != 0) {
            refuse("a batch carries no command that reads data");
        }
        command.timeout_ms = clamped_time_limit(command.timeout_ms, rule.time_limit);
        total += command.data_len;
        // A set, so a batch of many downloads and one commit yields a single action to ask for.
        batch.actions.insert(rule.action);
        batch.commands.push_back(command);
    }
    // The smaller of the two is taken off so that a file shorter than its data offset gives a room
    // of 0 instead of wrapping below zero.
    const std::size_t room = batch.file.size - std::min(batch.file.size, batch_data_offset(count));
    if (total > MAX_BATCH_BYTES || total > room) {
        refuse("the data_len of the batch's commands add up to " + std::to_string(total) + " bytes, more than the " +
               std::to_string(room) + " in the batch file (at most " + std::to_string(MAX_BATCH_BYTES) + ")");
    }
    return batch;
}

NvmeAnswer run_nvme_admin(int descriptor, const CheckedNvmeCommand& checked, const QByteArray& data)
{
    // A copy, because the ioctl writes its outcome into the record and the checked request is
    // const.
    NVME_PASS_THROUGH_CMD command = checked.command;
    PageBuffer buffer(command.data_len);
    if (checked.sends_data && buffer.size() != 0) {
        std::memcpy(buffer.data(), data.constData(), buffer.size());
    }
    command.addr = buffer.size() == 0 ? 0 : reinterpret_cast<std::uintptr_t>(buffer.data());
    NvmeAnswer answer;
    answer.result = device_backend()->ioctl(descriptor, NVME_IOCTL_ADMIN_CMD, &command);
    // Cleared before the record is copied into the answer, which would otherwise carry an address
    // of this process.
    command.addr = 0;
    answer.record = bytes_of(&command, sizeof command);
    // The buffer is returned whatever the result was, so the caller has to look at result before
    // using the data.
    if (!checked.sends_data) {
        answer.data = bytes_of(buffer.data(), buffer.size());
    }
    return answer;
}

SgAnswer run_sg_io(int descriptor, const CheckedSgRequest& checked, const QByteArray& data)
{
    sg_io_hdr_t request = checked.header;
    std::vector<std::uint8_t> block = checked.cdb;
    const bool to_device = request.dxfer_direction == SG_DXFER_TO_DEV;
    PageBuffer buffer(request.dxfer_len);
    if (to_device && buffer.size() != 0) {
        std::memcpy(buffer.data(), data.constData(), buffer.size());
    }
    // The size is the caller's, but the field is one byte wide, so it is at most 255.
    std::vector<std::uint8_t> sense(request.mx_sb_len, 0);
    request.cmdp = block.data();
    request.dxferp = buffer.size() == 0 ? nullptr : buffer.data();
    request.sbp = sense.empty() ? nullptr : sense.data();
    SgAnswer answer;
    answer.result = device_backend()->ioctl(descriptor, SG_IO, &request);
    // The header goes back with what the kernel filled in, but without the helper's addresses.
    request.cmdp = nullptr;
    request.dxferp = nullptr;
    request.sbp = nullptr;
    answer.header = bytes_of(&request, sizeof request);
    if (request.dxfer_direction == SG_DXFER_FROM_DEV) {
        answer.data = bytes_of(buffer.data(), buffer.size());
    }
    answer.sense = bytes_of(sense.data(), sense.size());
    return answer;
}

BatchAnswer run_nvme_batch(int descriptor, const CheckedBatch& batch, KeptBatchMappings& mappings)
{
    const MappedBatchFile file(batch.file, mappings);
    // The data of the commands lies end to end from here, in command order.
    const std::uint8_t* data = file.bytes() + batch_data_offset(batch.commands.size());
    BatchAnswer answer;
    std::size_t offset = 0;
    for (NVME_PASS_THROUGH_CMD command : batch.commands) {
        // Lengths of 4096, 0 and 8192 put the first piece at offset 0 and the third at 4096; the
        // second gets no address.
        command.addr = command.data_len == 0 ? 0 : reinterpret_cast<std::uintptr_t>(data + offset);
        offset += command.data_len;
        answer.last_result = device_backend()->ioctl(descriptor, NVME_IOCTL_ADMIN_CMD, &command);
        ++answer.issued;
        // Later commands may build on this one, so the batch stops here. The failed command is
        // counted: if the third of five fails, issued is 3.
        if (answer.last_result != 0) {
            break;
        }
    }
    return answer;
}

}  // namespace ondrel::helper
