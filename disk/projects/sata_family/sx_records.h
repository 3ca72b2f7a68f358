/*
 * Gives the drive's binary answers a typed shape, so that callers such as read_pec_table() and
 * read_unecc_table() use named fields instead of byte offsets. The structures hold plain data
 * without behaviour, and the gaps between fields are mostly spelled out as reserved members.
 * Static assertions after each structure pin its size and member offsets, so an edit that moves a
 * field stops the build instead of silently misreading the drive.
 */
#pragma once
// The device records of the SATA family's vendor-unique commands: fixed little-endian layouts
// with natural alignment. They live in their own namespace because the NVMe family uses some of
// the same record names for its own layouts.

#include <cstddef>
#include <cstdint>

#include "disk/projects/shared_records.h"

namespace ondrel::sx {

// Device configuration (NAND geometry), 1024 bytes.
struct ATA_USER_DEVICE_INFO {
    std::uint32_t channel_number;
    std::uint32_t ce_number;
    std::uint32_t lun_number;
    // Sets the length of the PEC table: read_pec_table() reads two bytes per block, so 1000 blocks
    // mean 2000 bytes. Zero gives an empty table there.
    std::uint32_t block_number;
    std::uint32_t page_number;
    std::uint32_t page_size;
    std::uint32_t spare_page_size;
    std::uint32_t bit_per_cell;
    std::uint32_t total_raw_size;
    // Five words, bytes 36 to 55.
    std::uint32_t flash_id[5];
    std::uint32_t max_pec_count;
    // A full eight-character id has no terminator, so read it with a bound of eight; an unbounded
    // string read would run on into max_rated_pec.
    char config_id[8];  // zero-terminated when shorter
    std::uint32_t max_rated_pec;
    std::uint32_t au_size;
    std::uint32_t raid_config;
    // On drives with the word table, read_unecc_table() takes this as the number of ECC counts and
    // again of UNECC counts; it refuses more than 128.
    std::uint32_t die_number;
    std::uint32_t plane_number;
    // Fills the record from offset 88 to 1024. A field added before it must take its bytes from
    // here: one more 32-bit word leaves 932.
    std::uint8_t padding[936];
};
// The size alone would not notice two swapped fields of equal width; the offset checks below do.
static_assert(sizeof(ATA_USER_DEVICE_INFO) == 1024);
static_assert(offsetof(ATA_USER_DEVICE_INFO, channel_number) == 0);
static_assert(offsetof(ATA_USER_DEVICE_INFO, ce_number) == 4);
static_assert(offsetof(ATA_USER_DEVICE_INFO, lun_number) == 8);
static_assert(offsetof(ATA_USER_DEVICE_INFO, block_number) == 12);
static_assert(offsetof(ATA_USER_DEVICE_INFO, page_number) == 16);
static_assert(offsetof(ATA_USER_DEVICE_INFO, page_size) == 20);
static_assert(offsetof(ATA_USER_DEVICE_INFO, spare_page_size) == 24);
static_assert(offsetof(ATA_USER_DEVICE_INFO, bit_per_cell) == 28);
static_assert(offsetof(ATA_USER_DEVICE_INFO, total_raw_size) == 32);
static_assert(offsetof(ATA_USER_DEVICE_INFO, flash_id) == 36);
static_assert(offsetof(ATA_USER_DEVICE_INFO, max_pec_count) == 56);
static_assert(offsetof(ATA_USER_DEVICE_INFO, config_id) == 60);
static_assert(offsetof(ATA_USER_DEVICE_INFO, max_rated_pec) == 68);
static_assert(offsetof(ATA_USER_DEVICE_INFO, au_size) == 72);
static_assert(offsetof(ATA_USER_DEVICE_INFO, raid_config) == 76);
static_assert(offsetof(ATA_USER_DEVICE_INFO, die_number) == 80);
static_assert(offsetof(ATA_USER_DEVICE_INFO, plane_number) == 84);
static_assert(offsetof(ATA_USER_DEVICE_INFO, padding) == 88);

// Version numbers of one byte each, followed by filler up to 512 bytes; compare
// BOOTLOADER_VERSION, which has the same size but uses 32-bit numbers.
struct MCU_VERSION {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint8_t FW_type;
    std::uint8_t reserved[509];
};
static_assert(sizeof(MCU_VERSION) == 512);
static_assert(offsetof(MCU_VERSION, minor) == 1);
static_assert(offsetof(MCU_VERSION, FW_type) == 2);
static_assert(offsetof(MCU_VERSION, reserved) == 3);

// Three 32-bit numbers in the first 12 bytes; 500 reserved bytes complete the 512. The member
// names match MCU_VERSION in part, but the widths differ, so the two records cannot stand in for
// each other.
struct BOOTLOADER_VERSION {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    std::uint8_t reserved[500];
};
static_assert(sizeof(BOOTLOADER_VERSION) == 512);
static_assert(offsetof(BOOTLOADER_VERSION, minor) == 4);
static_assert(offsetof(BOOTLOADER_VERSION, build) == 8);
static_assert(offsetof(BOOTLOADER_VERSION, reserved) == 12);

// Two type codes, one byte each, at the start of a 512-byte record.
struct VERSION_TYPE {
    std::uint8_t fw_version_type;
    std::uint8_t loader_version_type;
    std::uint8_t reserved[510];
};
static_assert(sizeof(VERSION_TYPE) == 512);
static_assert(offsetof(VERSION_TYPE, loader_version_type) == 1);
static_assert(offsetof(VERSION_TYPE, reserved) == 2);

using ondrel::BAD_BLOCK_INFO;

// Entries in one bad-block table transfer.
constexpr std::size_t BAD_BLOCK_TABLE_ENTRIES = 4096;

using ondrel::DIE_INFO;

// One event of 16 bytes, so entry i of an array starts at byte 16 * i; entry 3 starts at 48.
struct EVENT_LOG_ENTRY {
    std::uint32_t timeStamp;
    std::uint16_t eventId;
    // Fills bytes 6 and 7, so that param1 starts on a four-byte boundary.
    std::uint16_t rsvd;
    std::uint32_t param1;
    std::uint32_t param2;
};
static_assert(sizeof(EVENT_LOG_ENTRY) == 16);
static_assert(offsetof(EVENT_LOG_ENTRY, eventId) == 4);
static_assert(offsetof(EVENT_LOG_ENTRY, rsvd) == 6);
static_assert(offsetof(EVENT_LOG_ENTRY, param1) == 8);
static_assert(offsetof(EVENT_LOG_ENTRY, param2) == 12);

using ondrel::EVENT_LOG_HEADER;
using ondrel::EVENT_LOG_SIGNATURE;

// Four 16-bit counters, each of which can hold at most 65535. The SMART record embeds this block
// three times, so a change of size here moves everything that follows there.
struct ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT {
    std::uint16_t noConnect;
    std::uint16_t oneDotFiveG;
    std::uint16_t threeG;
    std::uint16_t reserved;
};
static_assert(sizeof(ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT) == 8);
static_assert(offsetof(ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT, oneDotFiveG) == 2);
static_assert(offsetof(ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT, threeG) == 4);
static_assert(offsetof(ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT, reserved) == 6);

// Internal SMART, 512 bytes.
struct ATA_SMART_ATTRI_ID_DATA {
    // 7200000000 stands for two hours, by MICROSECONDS_PER_HOUR. The count needs 64 bits: 32 bits
    // of microseconds run out after about 71 minutes.
    std::uint64_t powerOnPeriod;  // microseconds
    std::uint64_t powerCycleCnt;
    std::uint64_t unexpectedPowerLossCnt;
    // This and the next three words fill bytes 24 to 39, an even number of words, which leaves the
    // 64-bit counters after them aligned at 40.
    std::uint32_t lastCorrectableEccWhenRecovery;
    std::uint32_t lastUnCorrectableEccWhenRecovery;
    std::uint32_t correctableEccWhenRecovery;
    std::uint32_t unCorrectableEccWhenRecovery;
    std::uint64_t eccOnTheFlyErrorCnt;
    std::uint64_t CorrectableEccCnt;
    std::uint64_t eccEvent;
    std::uint8_t minRawReadErrorRate;
    // Seven bytes follow the single rate byte, bringing the next 64-bit counter to offset 72. The
    // reserve1 and reserve2 members do the same after their rate bytes.
    std::uint8_t reserve0[7];
    std::uint64_t programFailCnt;
    std::uint8_t minProgramRate;
    std::uint8_t reserve1[7];
    std::uint64_t eraseFailCnt;
    std::uint8_t minEraseFailRate;
    std::uint8_t reserve2[7];
    std::uint64_t grownBadBlkCnt;
    // Six signed bytes start here, each from -128 to 127. Reading them as unsigned would turn -5
    // into 251.
    std::int8_t currentTemperature;
    std::int8_t minTemperature;
    std::int8_t maxTemperature;
    std::int8_t minTemperatureBase;
    std::int8_t maxTemperatureBase;
    std::int8_t TemperatureBaseConst;
    // Six temperature bytes and these two make eight, so lifetimeWrSector starts at 120.
    std::uint8_t reserve3[2];
    std::uint64_t lifetimeWrSector;
    std::uint64_t lifetimeRdSector;
    // The CRC counts come as total, current and recent, in that order, as do the link downgrade
    // blocks further down.
    std::uint32_t totalSataInterfaceCrcErrorCount;
    std::uint32_t curSataInterfaceCrcErrorCount;
    std::uint32_t recentSataInterfaceCrcErrorCount;
    // The PEC figures here are 16 bits wide, like the entries of the PEC table.
    std::uint16_t minPec;
    std::uint16_t maxPec;
    std::uint16_t averagePec;
    // Must stay: the link block after it needs only two-byte alignment, so the compiler would not
    // fill this gap, and the block would move from 156 to 154.
    std::uint16_t reserve4;
    // Three blocks of eight bytes at 156, 164 and 172, ending where the controller temperatures
    // begin at 180.
    ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT totalSataLinkDowngradeCnt;
    ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT curSataLinkDowngradeCnt;
    ATA_SMART_ATTRI_ID_SATA_LINK_DOWN_GRADE_CNT recentSataLinkDowngradeCnt;
    // Controller temperatures are 16-bit signed values here, unlike the 8-bit ones at offset 112.
    std::int16_t controllerTemperatureCurrent;
    std::int16_t controllerTemperatureMaxBase;
    std::int16_t controllerTemperatureMax;
    // This field and the next are unsigned single bytes, from 0 to 255, so code that treats the
    // controller temperatures alike must allow for two types. Widening either would push
    // sumOfBadAu from 188 to 192.
    std::uint8_t controllerTemperatureMinBase;
    std::uint8_t controllerTemperatureMin;
    std::uint32_t sumOfBadAu;
    std::uint64_t writeAuCount;
    std::uint64_t UnexpectedPowerLossPtotectFailCnt;
    // Seven 32-bit counters run from 208 to 235.
    std::uint32_t DdrBitFlipRetryFailCount;
    std::uint32_t DdrBitFlipRetrySuccessCount;
    std::uint32_t BaseSumOfBadAuCount;
    std::uint32_t OpAuCount;
    std::uint32_t MpeccCorrecErrCnt;
    std::uint32_t MpeccUncorrecErrCnt;
    std::uint32_t HlbaTotalErrCnt;
    // The eighth word, which brings DriveStatus to 240.
    std::uint32_t reserved6;
    std::uint64_t DriveStatus;
    // 248 bytes of fields and 264 of padding make the 512; a new field must shorten this array.
    std::uint8_t padding[264];
};
static_assert(sizeof(ATA_SMART_ATTRI_ID_DATA) == 512);
// powerOnPeriod needs no check of its own, since the first member of such a structure is at offset
// 0.
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, powerCycleCnt) == 8);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, unexpectedPowerLossCnt) == 16);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, lastCorrectableEccWhenRecovery) == 24);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, lastUnCorrectableEccWhenRecovery) == 28);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, correctableEccWhenRecovery) == 32);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, unCorrectableEccWhenRecovery) == 36);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, eccOnTheFlyErrorCnt) == 40);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, CorrectableEccCnt) == 48);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, eccEvent) == 56);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minRawReadErrorRate) == 64);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserve0) == 65);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, programFailCnt) == 72);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minProgramRate) == 80);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserve1) == 81);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, eraseFailCnt) == 88);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minEraseFailRate) == 96);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserve2) == 97);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, grownBadBlkCnt) == 104);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, currentTemperature) == 112);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minTemperature) == 113);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, maxTemperature) == 114);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minTemperatureBase) == 115);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, maxTemperatureBase) == 116);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, TemperatureBaseConst) == 117);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserve3) == 118);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, lifetimeWrSector) == 120);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, lifetimeRdSector) == 128);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, totalSataInterfaceCrcErrorCount) == 136);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, curSataInterfaceCrcErrorCount) == 140);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, recentSataInterfaceCrcErrorCount) == 144);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, minPec) == 148);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, maxPec) == 150);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, averagePec) == 152);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserve4) == 154);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, totalSataLinkDowngradeCnt) == 156);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, curSataLinkDowngradeCnt) == 164);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, recentSataLinkDowngradeCnt) == 172);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, controllerTemperatureCurrent) == 180);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, controllerTemperatureMaxBase) == 182);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, controllerTemperatureMax) == 184);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, controllerTemperatureMinBase) == 186);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, controllerTemperatureMin) == 187);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, sumOfBadAu) == 188);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, writeAuCount) == 192);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, UnexpectedPowerLossPtotectFailCnt) == 200);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, DdrBitFlipRetryFailCount) == 208);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, DdrBitFlipRetrySuccessCount) == 212);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, BaseSumOfBadAuCount) == 216);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, OpAuCount) == 220);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, MpeccCorrecErrCnt) == 224);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, MpeccUncorrecErrCnt) == 228);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, HlbaTotalErrCnt) == 232);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, reserved6) == 236);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, DriveStatus) == 240);
static_assert(offsetof(ATA_SMART_ATTRI_ID_DATA, padding) == 248);

}  // namespace ondrel::sx
