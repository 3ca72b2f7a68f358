#pragma once
// Module `nvme`: one call of the NVMe shape becomes one admin pass-through request on the
// controller node, and the completion status is reduced to a small integer.

#include "disk/platform/buffer.h"

#include <cstddef>
#include <cstdint>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// The kernel's 72-byte admin command record.
using NVME_PASS_THROUGH_CMD = struct nvme_admin_cmd;

static_assert(sizeof(NVME_PASS_THROUGH_CMD) == 72);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, opcode) == 0);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, flags) == 1);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, rsvd1) == 2);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, nsid) == 4);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw2) == 8);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw3) == 12);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, metadata) == 16);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, addr) == 24);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, metadata_len) == 32);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, data_len) == 36);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw10) == 40);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw11) == 44);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw12) == 48);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw13) == 52);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw14) == 56);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, cdw15) == 60);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, timeout_ms) == 64);
static_assert(offsetof(NVME_PASS_THROUGH_CMD, result) == 68);
static_assert(NVME_IOCTL_ADMIN_CMD == 0xC0484E41);

namespace nvme {

constexpr std::uint8_t VENDOR_READ_OPCODE = 0xF2;
constexpr std::uint8_t VENDOR_WRITE_OPCODE = 0xF1;
constexpr std::uint8_t VENDOR_CONTROL_OPCODE = 0xF0;

// Builds the admin record for one call of the NVMe shape (exposed for tests and the bay).
NVME_PASS_THROUGH_CMD build_command(int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag);

// The completion status as the driver sees it: 0, 16416, 17926, 16390, or 1 for any other.
int fold_status(int kernel_result);

// The completion status word a command ended with (0 on success). Firmware Commit answered
// with "activation needs a reset" (0x10B, 0x110, 0x111) committed the image: that is success,
// since the procedures reset the drive next.
int completion_status(int opcode, int kernel_result);

// Issues one command; its completion status word, unfolded (for errors and logs).
int issue(int handle, int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag);
// One command of a series: its lba parameter and buffer.
struct Piece {
    std::uint64_t lba = 0;
    Buffer buf;
};
// Issues one command per piece (the same cmd, feature and flag) in order through the back-end's
// batch, stopping after the first that does not succeed; its status word, or 0 when all did.
int issue_pieces(int handle, int cmd, std::uint32_t feature, const std::vector<Piece>& pieces, int flag);
int pass_through(int handle, int cmd, std::uint32_t feature, std::uint64_t lba, Buffer buf, int flag);
bool read_identify(int handle);
std::optional<std::string> get_port_name(const std::string& name);
bool is_disk_connected(const std::string& port);
std::string get_disk_name(const std::string& port);

}  // namespace nvme
}  // namespace ondrel
