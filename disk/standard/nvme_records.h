/*
 * Lays out byte for byte the 4096-byte blocks exchanged with an NVMe drive, so a transfer fills a
 * struct directly and its fields are read without a parsing step. The static_asserts pin sizes and
 * offsets: a field that is added or resized must be balanced in the neighbouring reserved array,
 * or the build stops. Multi-byte numbers are used as they arrive, which relies on a little-endian
 * host, since NVMe stores them low byte first.
 */
#pragma once
// The NVMe device records the command set reads: identify controller, identify namespace,
// the SMART / health log and the product-version header of a firmware download.

#include <cstddef>
#include <cstdint>

namespace ondrel {

struct NVME_ID_POWER_STATE {
    std::uint8_t bytes[32];
};
static_assert(sizeof(NVME_ID_POWER_STATE) == 32);

struct NVME_ID_CTRL {
    std::uint16_t vid;
    std::uint16_t ssvid;
    // The three text fields have a fixed width and need not end in a zero byte, so readers must
    // pass the width along, as read_identify does with sizeof.
    std::uint8_t sn[20];
    std::uint8_t mn[40];
    std::uint8_t fr[8];
    std::uint8_t rsvd72[184];
    // read_identify takes bit 6 for its "support vpd" entry: 0x0040 gives (0x0040 >> 6) & 1 = 1.
    std::uint16_t oacs;
    std::uint8_t rsvd258[1790];
    NVME_ID_POWER_STATE psd[32];
    std::uint8_t vs[1024];
};
static_assert(sizeof(NVME_ID_CTRL) == 4096);
static_assert(offsetof(NVME_ID_CTRL, sn) == 4);
static_assert(offsetof(NVME_ID_CTRL, mn) == 24);
static_assert(offsetof(NVME_ID_CTRL, fr) == 64);
static_assert(offsetof(NVME_ID_CTRL, oacs) == 256);
static_assert(offsetof(NVME_ID_CTRL, psd) == 2048);
static_assert(offsetof(NVME_ID_CTRL, vs) == 3072);

struct NVME_ID_NAMESPACE {
    // Counts logical blocks, not bytes. With 512-byte blocks, 1953525168 of them make
    // 1000204886016 bytes, reported as "1000" decimal gigabytes.
    std::uint64_t nsze;
    std::uint64_t ncap;
    std::uint64_t nuse;
    std::uint8_t nsfeat;
    // Zero-based: 0 means one supported format, so the highest usable index into lbaf equals nlbaf
    // itself.
    std::uint8_t nlbaf;
    // Bits 3:0 choose the lbaf entry in use; 0x11 selects entry 1.
    std::uint8_t flbas;
    std::uint8_t rsvd27[77];
    std::uint8_t nguid[16];
    std::uint8_t eui64[8];
    // Bits 23:16 of an entry hold the block size as a power of two: 0x00090000 gives 9, so 512
    // bytes.
    std::uint32_t lbaf[16];
    std::uint8_t rsvd192[192];
    std::uint8_t vs[3712];
};
static_assert(sizeof(NVME_ID_NAMESPACE) == 4096);
static_assert(offsetof(NVME_ID_NAMESPACE, nsze) == 0);
static_assert(offsetof(NVME_ID_NAMESPACE, nlbaf) == 25);
static_assert(offsetof(NVME_ID_NAMESPACE, flbas) == 26);
static_assert(offsetof(NVME_ID_NAMESPACE, nguid) == 104);
static_assert(offsetof(NVME_ID_NAMESPACE, eui64) == 120);
static_assert(offsetof(NVME_ID_NAMESPACE, lbaf) == 128);
static_assert(offsetof(NVME_ID_NAMESPACE, vs) == 384);

#pragma pack(push, 1)
// Needs the one-byte packing around it: temperature starts at the odd offset 1, and default
// alignment would move it to 2 and shift what follows.
struct NVME_STANDARD_SMART_STRUCT {
    // The five flags and three reserved bits fill exactly one byte, the first declared taking the
    // lowest bit under the usual little-endian ABIs.
    std::uint8_t criticalWarningSpareSpace : 1;
    std::uint8_t criticalWarningTemperature : 1;
    std::uint8_t criticalWarningMediaInternalError : 1;
    std::uint8_t criticalWarningReadOnlyMode : 1;
    std::uint8_t criticalWarningVolatileFail : 1;
    std::uint8_t reserved : 3;
    // In kelvin, so 300 means about 27 °C.
    std::uint16_t temperature;
    std::uint8_t availableSpare;
    std::uint8_t availableSpareThreshold;
    std::uint8_t percentageUsed;
    std::uint8_t reserved0[26];
    // This and the nine counters after it are 128 bits wide, low half in element 0; element 1
    // matters only once a count passes 64 bits.
    std::uint64_t dataUnitsRead[2];
    std::uint64_t dataUnitsWritten[2];
    std::uint64_t hostReadCommands[2];
    std::uint64_t hostWriteCommands[2];
    std::uint64_t ControllerBusyTime[2];
    std::uint64_t PowerCycles[2];
    std::uint64_t PowerOnHours[2];
    std::uint64_t UnsafeShutdowns[2];
    std::uint64_t MediaErrors[2];
    std::uint64_t ErrorInfoLogEntryCount[2];
    std::uint32_t WarningCompositeTemperatureTime;
    std::uint32_t CriticalCompositeTemperatureTime;
    std::uint16_t TemperatureSensor[8];
    std::uint8_t reserved1[296];
    // Pads the 512 bytes before it to 4096, the size of one transfer unit.
    std::uint8_t reserved2[3584];
};
#pragma pack(pop)
static_assert(sizeof(NVME_STANDARD_SMART_STRUCT) == 4096);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, temperature) == 1);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, availableSpare) == 3);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, availableSpareThreshold) == 4);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, percentageUsed) == 5);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, dataUnitsRead) == 32);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, dataUnitsWritten) == 48);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, hostReadCommands) == 64);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, hostWriteCommands) == 80);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, ControllerBusyTime) == 96);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, PowerCycles) == 112);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, PowerOnHours) == 128);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, UnsafeShutdowns) == 144);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, MediaErrors) == 160);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, ErrorInfoLogEntryCount) == 176);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, WarningCompositeTemperatureTime) == 192);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, CriticalCompositeTemperatureTime) == 196);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, TemperatureSensor) == 200);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, reserved1) == 216);
static_assert(offsetof(NVME_STANDARD_SMART_STRUCT, reserved2) == 512);

// The product-version header that follows a firmware image.
struct OpalBinHeader {
    std::uint32_t magicNumber;
    std::uint32_t headerSize;
    std::uint32_t headerVersion;
    // Holds no terminator when all eight bytes are used. get_product_version rejects longer text
    // and leaves zeros after shorter text.
    std::uint8_t productVersion[8];
    // Fills the header up to one whole transfer unit, so it can be sent like another image chunk.
    std::uint8_t rsv[4076];
};
static_assert(sizeof(OpalBinHeader) == 4096);
static_assert(offsetof(OpalBinHeader, headerSize) == 4);
static_assert(offsetof(OpalBinHeader, headerVersion) == 8);
static_assert(offsetof(OpalBinHeader, productVersion) == 12);
static_assert(offsetof(OpalBinHeader, rsv) == 20);

constexpr std::uint32_t OPAL_BIN_HEADER_MAGIC = 0xBABEC00F;
// Counts only the fields ahead of rsv, 4 + 4 + 4 + 8 = 20, not sizeof(OpalBinHeader).
constexpr std::uint32_t OPAL_BIN_HEADER_SIZE = 20;

}  // namespace ondrel
