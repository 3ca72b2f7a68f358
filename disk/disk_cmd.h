#pragma once
// Every command code the tool puts on the wire: pass-through flags, the standard ATA and NVMe
// commands it issues, and the vendor-unique codes of both drive families.

#include <cstdint>

namespace ondrel {

// Pass-through flags of the ATA call shape (or-ed).
constexpr int ATA_FLAGS_DATA_IN = 2;
constexpr int ATA_FLAGS_DATA_OUT = 4;
constexpr int ATA_FLAGS_48BIT_COMMAND = 8;
constexpr int ATA_FLAGS_USE_DMA = 16;

// Pass-through flags of the NVMe call shape (one value at a time).
constexpr int NVME_FLAGS_DATA_NONE = 0;
constexpr int NVME_FLAGS_DATA_IN = 2;
constexpr int NVME_FLAGS_DATA_OUT = 4;
constexpr int NVME_FLAGS_NAMESPACE = 8;

// Standard ATA commands and the vendor-unique carrier.
constexpr int ATA_DOWNLOAD_MICROCODE = 0x92;
constexpr int ATA_READ_SMART = 0xB0;
constexpr int ATA_IDENTIFY_DEVICE = 0xEC;
constexpr int ATA_VENDOR_COMMAND = 0xFF;

// NVMe admin opcodes and the vendor-unique carrier.
constexpr int NVME_SMART = 0x02;
constexpr int NVME_ADMIN_IDENTIFY = 0x06;
constexpr int NVME_DOWNLOAD_MICROCODE_END = 0x10;
constexpr int NVME_DOWNLOAD_MICROCODE = 0x11;
constexpr int NVME_VENDOR_COMMAND = 0xFF;

// Vendor-unique codes of the SATA family.
constexpr int ATA_VU_INTERNEL_VERSION = 0x01;
constexpr int ATA_VU_BURN_FIRMWARE = 0x02;
constexpr int ATA_VU_REBOOT = 0x03;
constexpr int ATA_VU_DELETE_FILE = 0x04;
constexpr int ATA_VU_SET_DEVICE_INFO = 0x07;
constexpr int ATA_VU_LOW_LEVEL_FORMAT = 0x09;
constexpr int ATA_VU_GET_PEC_VALUE = 0x0E;
constexpr int ATA_VU_TEST_DETAILS = 0x11;
constexpr int ATA_VU_PANIC_INFO = 0x13;
constexpr int ATA_VU_BUILD_INFO = 0x14;
constexpr int ATA_VU_GET_BBT = 0x23;
constexpr int ATA_VU_READ_MEM = 0x24;
constexpr int ATA_VU_GET_PEC_ADDR = 0x28;
constexpr int ATA_VU_GET_DEVICE_CONFIGURATION_INFO = 0x2C;
constexpr int ATA_VU_PLAIN_TEXT_VERFIY = 0x2E;
constexpr int ATA_VU_CIPHER_TEXT_VERIFY = 0x2F;
constexpr int ATA_VU_SAVE_PEC_TABLE = 0x39;
constexpr int ATA_VU_HEALTH_CONDITION = 0x40;
constexpr int ATA_VU_MARK_BAD_BLOCK = 0x41;
constexpr int ATA_VU_UNECC_TABLE = 0x46;
constexpr int ATA_VU_EVENT_LOG = 0x51;
constexpr int ATA_VU_INTERNAL_SMART = 0x52;

// Vendor-unique codes of the NVMe family.
constexpr int NVME_VU_REBOOT = 0x03;
constexpr int NVME_VU_LOW_LEVEL_FORMAT = 0x04;
constexpr int NVME_VU_SET_DEVICE_INFO = 0x06;
constexpr int NVME_VU_GET_DEVICE_INFO = 0x07;
constexpr int NVME_VU_READ_MEM = 0x08;
constexpr int NVME_VU_GET_PEC_ADDR = 0x09;
constexpr int NVME_VU_EVENT_LOG = 0x0A;
constexpr int NVME_VU_PLAIN_TEXT_VERFIY = 0x0B;
constexpr int NVME_VU_CIPHER_TEXT_VERIFY = 0x0C;
constexpr int NVME_VU_INTERNAL_SMART = 0x0D;
constexpr int NVME_VU_PANIC_INFO = 0x0E;
constexpr int NVME_VU_BUILD_INFO = 0x0F;
constexpr int NVME_VU_DELETE_FILE = 0x20;
constexpr int NVME_VU_GET_VPD_INFO = 0x3C;
constexpr int NVME_VU_READ_JFS_LOG = 0x40;
constexpr int NVME_VU_GET_PEC_VALUE = 0x61;
constexpr int NVME_VU_SAVE_PEC_TABLE = 0x62;
constexpr int NVME_VU_HEALTH_CONDITION = 0x63;
constexpr int NVME_VU_MARK_BAD_BLOCK = 0x7C;
constexpr int NVME_VU_GET_SPB_MANAGER_INFO = 0x80;
constexpr int NVME_VU_GET_FTL_CONFIGURATION_INFO = 0x86;
constexpr int NVME_VU_READ_CONSOLE_LOG = 0x8C;
constexpr int NVME_VU_GET_K8_PEC = 0x8E;
constexpr int NVME_VU_GET_P4_PEC = 0xB0;
constexpr int NVME_VU_GET_BBT = 0xE0;
constexpr int NVME_VU_GET_DEVICE_CONFIGURATION_INFO = 0xE1;

// A vendor code and sub-command travel together as one 16-bit feature value.
constexpr std::uint32_t vendor_feature(int code, int sub)
{
    return (static_cast<std::uint32_t>(code) & 0xFFu) << 8 | (static_cast<std::uint32_t>(sub) & 0xFFu);
}

}  // namespace ondrel
