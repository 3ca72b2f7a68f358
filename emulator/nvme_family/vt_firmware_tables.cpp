// Table answers of the NVMe family's firmware models: bad blocks in the transfer form of each
// generation, and the erase counts.

#include "disk/disk_cmd.h"
#include "disk/projects/nvme_family/vt_bad_blocks.h"
#include "disk/projects/nvme_family/vt_size_query.h"
#include "emulator/nvme_family/vt_firmware.h"
#include "emulator/nvme_family/vt_vendor_reply.h"

namespace ondrel::emulator {

namespace {

constexpr int PEC_TABLE_SUB = 0;
constexpr int PEC_OVERVIEW_SUB = 1;
constexpr std::size_t PEC_VALUE_OFFSET = 6;
constexpr std::size_t PEC_ADDRESS_OFFSET = 4;

std::vector<vt::BAD_BLOCK_INFO> joined(const std::vector<vt::BAD_BLOCK_INFO>& first,
                                       const std::vector<vt::BAD_BLOCK_INFO>& second)
{
    std::vector<vt::BAD_BLOCK_INFO> table = first;
    table.insert(table.end(), second.begin(), second.end());
    return table;
}

// The K8 counted form: entries [lba, lba + 256) of the table.
std::uint16_t counted_chunk(const NvmeVendorCall& call, const std::vector<vt::BAD_BLOCK_INFO>& table)
{
    const Bytes bytes = table_bytes(table);
    return send(call, bytes, static_cast<std::size_t>(call.lba) * sizeof(vt::BAD_BLOCK_INFO));
}

}  // namespace

// First half of a two-step transfer: answers with a header that gives the size and keeps the table
// as a stream under the command's code and sub-command. The chunk reads that follow take their
// bytes from that stream.
std::uint16_t VtDrive::size_query(const NvmeVendorCall& call, std::vector<std::uint8_t> table)
{
    vt::PEC_TABLE_HEADER header{};
    header.hmagic = 0x54424C48;
    header.hsize = sizeof header;
    header.hversion = 1;
    // An announced size replaces the true one here, while entries below is still counted from the
    // real table in units of 16 bytes, end entry included.
    header.size = content.announced_table_size.value_or(static_cast<std::uint32_t>(table.size()));
    header.entries = static_cast<std::uint32_t>(table.size() / 16);
    const int code = call.code;
    const int sub = call.sub;
    // The stream gets exactly the size the header names. A table of 48 bytes announced as 64 is
    // followed by 16 zero bytes; announced as 32, it loses its last 16.
    table.resize(header.size, 0);
    // The table is moved away here, so everything the header needs from it has to be computed
    // before.
    streams_.start(code, sub, std::move(table));
    return send_record(call, header);
}

// The order of the checks matters: size queries first, then chunks of a running stream, and only
// then the direct forms of the older generations. The total is joined anew at each call, so a
// newly marked block appears in the next answer.
std::uint16_t VtDrive::bad_blocks(const NvmeVendorCall& call)
{
    const std::vector<vt::BAD_BLOCK_INFO> total = joined(content.factory_bbt, content.grown_bbt);
    const bool p4 = generation().bad_blocks == vt::BadBlockTransfer::size_query;
    // The older generations use the size query for the grown table only; their factory and total
    // tables have direct forms further down.
    if (call.lba == vt::SIZE_QUERY_LBA && (p4 || call.sub == vt::BBT_GROWN)) {
        if (call.sub > vt::BBT_GROWN) {
            return NVME_STATUS_INVALID_FIELD;
        }
        std::vector<vt::BAD_BLOCK_INFO> entries = call.sub == vt::BBT_FACTORY ? content.factory_bbt
                                                  : call.sub == vt::BBT_GROWN ? content.grown_bbt
                                                                              : total;
        // Added before the size is taken, so the end entry counts in the header's size and
        // entries.
        if (p4 && content.p4_end_entries) {
            entries.push_back({vt::BAD_BLOCK_TABLE_END, 0, 0, 0});
        }
        return size_query(call, table_bytes(entries));
    }
    if (!is_read(call)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    // Comes before the direct forms because the older generations read their grown table through a
    // stream too. The chunks come from the copy made at the size query, so a block marked in
    // between is not in them.
    if (streams_.active(call.code, call.sub)) {
        streams_.next(call.code, call.sub, call.data, call.length);
        return NVME_STATUS_SUCCESS;
    }
    if (p4) {
        return NVME_STATUS_INVALID_FIELD;  // a chunk without a size query first
    }
    // Here the host asks for the number of entries with one sub-command and reads them with
    // another, using the LBA as the index of the first entry.
    if (generation().bad_blocks == vt::BadBlockTransfer::counted) {
        switch (call.sub) {
        case vt::BBT_FACTORY_COUNT:
            return send(call, page_with(0, static_cast<std::uint32_t>(content.factory_bbt.size())));
        case vt::BBT_TOTAL_COUNT:
            return send(call, page_with(0, static_cast<std::uint32_t>(total.size())));
        case vt::BBT_FACTORY:
            return counted_chunk(call, content.factory_bbt);
        case vt::BBT_TOTAL:
            return counted_chunk(call, total);
        default:
            return NVME_STATUS_INVALID_FIELD;
        }
    }
    // The remaining form sends the table in one transfer and ignores the LBA. At most one entry
    // less than the transfer holds is sent and the rest is cut off; the minimum also keeps the
    // range inside a shorter table.
    if (call.sub == vt::BBT_FACTORY || call.sub == vt::BBT_TOTAL) {
        const auto& table = call.sub == vt::BBT_FACTORY ? content.factory_bbt : total;
        std::vector<vt::BAD_BLOCK_INFO> entries(
            table.begin(), table.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                               table.size(), vt::BBT_SINGLE_TRANSFER_ENTRIES - 1)));
        return send(call, table_bytes(entries));
    }
    return NVME_STATUS_INVALID_FIELD;
}

// The overview is a single record. The table needs a size query first, then chunk reads with the
// same sub-command until the stream is used up.
std::uint16_t VtDrive::p4_pec(const NvmeVendorCall& call)
{
    if (generation().pec != vt::PecTransfer::size_query) {
        return NVME_STATUS_INVALID_OPCODE;
    }
    if (call.sub == PEC_OVERVIEW_SUB) {
        return send_record(call, content.pec_overview);
    }
    if (call.sub != PEC_TABLE_SUB) {
        return NVME_STATUS_INVALID_FIELD;
    }
    if (call.lba == vt::SIZE_QUERY_LBA) {
        std::vector<vt::P4_PEC_TABLE> entries = content.p4_pec_table;
        if (content.p4_end_entries) {
            entries.push_back({vt::P4_PEC_TABLE_END, 0, 0, 0, 0});
        }
        return size_query(call, table_bytes(entries));
    }
    // Without a stream there is nothing to continue, so a chunk that no size query preceded is
    // refused. A restart also ends the stream.
    if (!is_read(call) || !streams_.active(call.code, call.sub)) {
        return NVME_STATUS_INVALID_FIELD;
    }
    streams_.next(call.code, call.sub, call.data, call.length);
    return NVME_STATUS_SUCCESS;
}

std::uint16_t VtDrive::k8_pec(const NvmeVendorCall& call)
{
    if (generation().pec != vt::PecTransfer::counted) {
        return NVME_STATUS_INVALID_OPCODE;
    }
    // Sends the counts as 32-bit values and does not look at the LBA: each call starts at the
    // first block.
    return send(call, table_bytes(content.pec_counts));
}

// First step for the generations that keep the counts in drive memory: the host takes the address
// from byte 4 of this page and passes it as the LBA to read_memory().
std::uint16_t VtDrive::pec_address(const NvmeVendorCall& call)
{
    if (generation().pec != vt::PecTransfer::drive_memory) {
        return NVME_STATUS_INVALID_OPCODE;
    }
    return send(call, page_with(PEC_ADDRESS_OFFSET, content.pec_address));
}

std::uint16_t VtDrive::read_memory(const NvmeVendorCall& call)
{
    // Only the exact start of the counts can be read; any other address, even one inside the
    // table, is refused.
    if (call.lba != content.pec_address || generation().pec != vt::PecTransfer::drive_memory) {
        return NVME_STATUS_INVALID_FIELD;
    }
    std::vector<std::uint16_t> counts;
    counts.reserve(content.pec_counts.size());
    for (const std::uint32_t count : content.pec_counts) {
        // These generations send 16-bit counts, so only the low half is kept: 70000 goes out as
        // 4464.
        counts.push_back(static_cast<std::uint16_t>(count));
    }
    return send(call, table_bytes(counts));
}

// The three values come from their own fields and are not computed from pec_counts, so a test that
// changes the counts has to set these as well.
std::uint16_t VtDrive::pec_value(const NvmeVendorCall& call)
{
    switch (call.sub) {
    case 1:
        return send(call, page_with(PEC_VALUE_OFFSET, content.max_pec));
    case 2:
        return send(call, page_with(PEC_VALUE_OFFSET, content.average_pec));
    case 7:
        return send(call, page_with(PEC_VALUE_OFFSET, content.min_pec));
    default:
        return NVME_STATUS_INVALID_FIELD;
    }
}

}  // namespace ondrel::emulator
