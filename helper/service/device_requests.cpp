#include "helper/service/device_requests.h"

#include "disk/platform/device_backend.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/protocol/command_actions.h"
#include "helper/protocol/transfer_limits.h"
#include "helper/service/batch_file.h"

#include <cstring>
#include <set>
#include <vector>

namespace ondrel::helper {

namespace {
[[noreturn]] void refuse(const std::string& text)
{
    throw Refusal(ERROR_REFUSED, text);
}

bool sends_data(const NVME_PASS_THROUGH_CMD& command)
{
    return (command.opcode & 1) != 0;
}

NVME_PASS_THROUGH_CMD admin_record(const char* bytes)
{
    NVME_PASS_THROUGH_CMD command{};
    std::memcpy(&command, bytes, sizeof command);
    if (command.metadata != 0 || command.metadata_len != 0) {
        refuse("admin commands with metadata are not carried");
    }
    if (command.data_len > MAX_TRANSFER_BYTES) {
        refuse("data_len " + std::to_string(command.data_len) + " is above the largest transfer (" +
               std::to_string(MAX_TRANSFER_BYTES) + " bytes)");
    }
    command.addr = 0;
    return command;
}

void authorise_nvme(const NVME_PASS_THROUGH_CMD& command, const Authorise& authorise)
{
    authorise(nvme_admin_action(command.opcode, command.cdw10, command.cdw12));
}

QByteArray bytes_of(const void* record, std::size_t size)
{
    return QByteArray(static_cast<const char*>(record), static_cast<int>(size));
}
}  // namespace

NvmeAnswer run_nvme_admin(int descriptor, const QByteArray& record, const QByteArray& data, const Authorise& authorise)
{
    if (static_cast<std::size_t>(record.size()) != NVME_RECORD_BYTES) {
        refuse("an admin command record has " + std::to_string(NVME_RECORD_BYTES) + " bytes, not " +
               std::to_string(record.size()));
    }
    NVME_PASS_THROUGH_CMD command = admin_record(record.constData());
    const bool writes = sends_data(command);
    if (writes && static_cast<std::uint32_t>(data.size()) != command.data_len) {
        refuse("data_len " + std::to_string(command.data_len) + " does not match the " + std::to_string(data.size()) +
               " bytes sent");
    }
    if (!writes && !data.isEmpty()) {
        refuse("data sent with a command that does not send any");
    }
    authorise_nvme(command, authorise);
    std::vector<std::uint8_t> buffer(command.data_len, 0);
    if (writes && !buffer.empty()) {
        std::memcpy(buffer.data(), data.constData(), buffer.size());
    }
    command.addr = buffer.empty() ? 0 : reinterpret_cast<std::uintptr_t>(buffer.data());
    NvmeAnswer answer;
    answer.result = device_backend()->ioctl(descriptor, NVME_IOCTL_ADMIN_CMD, &command);
    command.addr = 0;
    answer.record = bytes_of(&command, sizeof command);
    if (!writes) {
        answer.data = bytes_of(buffer.data(), buffer.size());
    }
    return answer;
}

SgAnswer run_sg_io(int descriptor, const QByteArray& header, const QByteArray& cdb, const QByteArray& data,
                   const Authorise& authorise)
{
    if (static_cast<std::size_t>(header.size()) != SG_HEADER_BYTES) {
        refuse("an sg_io_hdr has " + std::to_string(SG_HEADER_BYTES) + " bytes, not " + std::to_string(header.size()));
    }
    sg_io_hdr_t request{};
    std::memcpy(&request, header.constData(), sizeof request);
    if (request.interface_id != 'S') {
        refuse("interface_id is not 'S'");
    }
    if (request.iovec_count != 0 || request.flags != 0) {
        refuse("scatter lists and SG_IO flags are not carried");
    }
    if (request.cmd_len == 0 || request.cmd_len > MAX_CDB_BYTES || request.cmd_len != cdb.size()) {
        refuse("cmd_len " + std::to_string(request.cmd_len) + " does not describe the " + std::to_string(cdb.size()) +
               "-byte command block (at most " + std::to_string(MAX_CDB_BYTES) + ")");
    }
    if (request.dxfer_len > MAX_TRANSFER_BYTES) {
        refuse("dxfer_len " + std::to_string(request.dxfer_len) + " is above the largest transfer (" +
               std::to_string(MAX_TRANSFER_BYTES) + " bytes)");
    }
    const bool to_device = request.dxfer_direction == SG_DXFER_TO_DEV;
    const bool from_device = request.dxfer_direction == SG_DXFER_FROM_DEV;
    if (!to_device && !from_device && request.dxfer_direction != SG_DXFER_NONE) {
        refuse("dxfer_direction " + std::to_string(request.dxfer_direction) + " is not carried");
    }
    if (request.dxfer_direction == SG_DXFER_NONE && request.dxfer_len != 0) {
        refuse("dxfer_len given without a transfer direction");
    }
    if (to_device ? static_cast<std::uint32_t>(data.size()) != request.dxfer_len : !data.isEmpty()) {
        refuse("the data sent does not match dxfer_len and dxfer_direction");
    }
    std::uint8_t command = 0;
    std::uint16_t feature = 0;
    std::vector<std::uint8_t> block(cdb.begin(), cdb.end());
    if (!ata_command_of(block.data(), block.size(), command, feature)) {
        refuse("only ATA PASS-THROUGH command blocks are carried");
    }
    authorise(ata_action(command, feature));

    std::vector<std::uint8_t> buffer(request.dxfer_len, 0);
    if (to_device && !buffer.empty()) {
        std::memcpy(buffer.data(), data.constData(), buffer.size());
    }
    std::vector<std::uint8_t> sense(request.mx_sb_len, 0);
    request.cmdp = block.data();
    request.dxferp = buffer.empty() ? nullptr : buffer.data();
    request.sbp = sense.empty() ? nullptr : sense.data();
    request.usr_ptr = nullptr;
    SgAnswer answer;
    answer.result = device_backend()->ioctl(descriptor, SG_IO, &request);
    request.cmdp = nullptr;
    request.dxferp = nullptr;
    request.sbp = nullptr;
    answer.header = bytes_of(&request, sizeof request);
    if (from_device) {
        answer.data = bytes_of(buffer.data(), buffer.size());
    }
    answer.sense = bytes_of(sense.data(), sense.size());
    return answer;
}

BatchAnswer run_nvme_batch(int descriptor, std::uint32_t count, int batch_file, KeptBatchMappings& mappings,
                           const Authorise& authorise)
{
    if (count == 0 || count > MAX_BATCH_PIECES) {
        refuse("a batch holds 1 to " + std::to_string(MAX_BATCH_PIECES) + " admin commands, not " +
               std::to_string(count));
    }
    const std::size_t records_size = count * NVME_RECORD_BYTES;
    const MappedBatchFile file(batch_file, MAX_BATCH_PIECES * NVME_RECORD_BYTES + MAX_BATCH_BYTES, mappings);
    if (file.size() < records_size) {
        refuse("the batch file holds fewer than " + std::to_string(count) + " records");
    }
    std::vector<NVME_PASS_THROUGH_CMD> commands;
    std::set<Action> actions;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        commands.push_back(admin_record(reinterpret_cast<const char*>(file.bytes()) + i * NVME_RECORD_BYTES));
        if (!sends_data(commands.back()) && commands.back().data_len != 0) {
            refuse("a batch carries no command that reads data");
        }
        total += commands.back().data_len;
        actions.insert(nvme_admin_action(commands.back().opcode, commands.back().cdw10, commands.back().cdw12));
    }
    if (total > MAX_BATCH_BYTES || total > file.size() - records_size) {
        refuse("the data_len of the batch's commands add up to " + std::to_string(total) + " bytes, more than the " +
               std::to_string(file.size() - records_size) + " in the batch file (at most " +
               std::to_string(MAX_BATCH_BYTES) + ")");
    }
    for (const Action action : actions) {
        authorise(action);
    }
    const std::uint8_t* data = file.bytes() + records_size;
    BatchAnswer answer;
    std::size_t offset = 0;
    for (auto& command : commands) {
        command.addr = command.data_len == 0 ? 0 : reinterpret_cast<std::uintptr_t>(data + offset);
        offset += command.data_len;
        answer.last_result = device_backend()->ioctl(descriptor, NVME_IOCTL_ADMIN_CMD, &command);
        ++answer.issued;
        if (answer.last_result != 0) {
            break;
        }
    }
    return answer;
}

}  // namespace ondrel::helper
