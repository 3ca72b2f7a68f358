/*
 * Describes drive answers byte for byte, so the order and width of the fields are the protocol
 * itself. Each struct is followed by assertions on its size and on the offset of every field, and
 * a change that moves something stops the build instead of silently shifting values. Reserved
 * arrays fill the page-sized answers up to VT_PAGE. Words are taken in the byte order of the host,
 * as nothing here converts them.
 */
#pragma once
// The information and configuration records of the NVMe family's user firmware: device
// information, NAND geometry, the header of the structured build information, FTL
// configuration, super-block manager figures and the console log page.

#include <cstddef>
#include <cstdint>

namespace ondrel::vt {

// Size of the one-page answers below, and of the answer buffers for commands that use only a few
// bytes of the page. The reserved tails are written for this value, so changing it fails the size
// assertions.
constexpr std::size_t VT_PAGE = 4096;

// Holds 104 bytes of fields and a reserved tail of 3992 bytes, together 4096. The fields fall on
// their natural alignment, so the struct needs no packing directive.
struct NVME_DEVICE_INFO {
    // Raw bytes with no guaranteed terminating NUL, so a reader has to stop at the array length.
    // The same holds for the other byte arrays of this struct.
    std::uint8_t FwVersion[8];
    std::uint8_t MCUVersion[8];
    std::uint8_t SupportOrNot;
    std::uint8_t LinkSpeed;
    std::uint8_t LinkWidth;
    std::uint8_t FwVersionType;
    std::uint8_t LoaderVersionType;
    // Fills bytes 21 to 23. Without it the compiler would insert a single padding byte, and
    // PCI_VendorId would start at 22 instead of 24.
    std::uint8_t rsvd2[3];
    std::uint16_t PCI_VendorId;
    std::uint16_t PCI_DeviceId;
    std::uint16_t PCI_SubSys_VendorId;
    std::uint16_t PCI_SubSys_DeviceId;
    std::uint32_t bootloader_major;
    std::uint32_t bootloader_minor;
    std::uint32_t bootloader_build;
    std::uint8_t CFX_Reader_MCU_version[8];
    // Ends at 52 + 40 = 92, a multiple of four, so the next word follows without padding.
    std::uint8_t XBOX_model_number[40];
    std::uint32_t Auto_idle_timer_value;
    std::uint16_t Temperature_Throttle_Threshold;
    std::uint16_t Track_count_value;
    std::uint8_t Enhanced_smart_feature;
    std::uint8_t Support_PCIE_link_speed;
    std::uint8_t Support_PCIE_link_width;
    std::uint8_t Write_read_authority;
    // A field added in front of this tail must be paid for by shortening it by the same number of
    // bytes.
    std::uint8_t rsvd3[3992];
};
// The size check notices a tail that was not adjusted. The offset checks notice two fields of
// equal width that changed places, which would leave the size as it was.
static_assert(sizeof(NVME_DEVICE_INFO) == VT_PAGE);
static_assert(offsetof(NVME_DEVICE_INFO, FwVersion) == 0);
static_assert(offsetof(NVME_DEVICE_INFO, MCUVersion) == 8);
static_assert(offsetof(NVME_DEVICE_INFO, SupportOrNot) == 16);
static_assert(offsetof(NVME_DEVICE_INFO, LinkSpeed) == 17);
static_assert(offsetof(NVME_DEVICE_INFO, LinkWidth) == 18);
static_assert(offsetof(NVME_DEVICE_INFO, FwVersionType) == 19);
static_assert(offsetof(NVME_DEVICE_INFO, LoaderVersionType) == 20);
static_assert(offsetof(NVME_DEVICE_INFO, rsvd2) == 21);
static_assert(offsetof(NVME_DEVICE_INFO, PCI_VendorId) == 24);
static_assert(offsetof(NVME_DEVICE_INFO, PCI_DeviceId) == 26);
static_assert(offsetof(NVME_DEVICE_INFO, PCI_SubSys_VendorId) == 28);
static_assert(offsetof(NVME_DEVICE_INFO, PCI_SubSys_DeviceId) == 30);
static_assert(offsetof(NVME_DEVICE_INFO, bootloader_major) == 32);
static_assert(offsetof(NVME_DEVICE_INFO, bootloader_minor) == 36);
static_assert(offsetof(NVME_DEVICE_INFO, bootloader_build) == 40);
static_assert(offsetof(NVME_DEVICE_INFO, CFX_Reader_MCU_version) == 44);
static_assert(offsetof(NVME_DEVICE_INFO, XBOX_model_number) == 52);
static_assert(offsetof(NVME_DEVICE_INFO, Auto_idle_timer_value) == 92);
static_assert(offsetof(NVME_DEVICE_INFO, Temperature_Throttle_Threshold) == 96);
static_assert(offsetof(NVME_DEVICE_INFO, Track_count_value) == 98);
static_assert(offsetof(NVME_DEVICE_INFO, Enhanced_smart_feature) == 100);
static_assert(offsetof(NVME_DEVICE_INFO, Support_PCIE_link_speed) == 101);
static_assert(offsetof(NVME_DEVICE_INFO, Support_PCIE_link_width) == 102);
static_assert(offsetof(NVME_DEVICE_INFO, Write_read_authority) == 103);
static_assert(offsetof(NVME_DEVICE_INFO, rsvd3) == 104);

// NAND geometry and the board configuration identifier.
struct USER_DEVICE_INFO {
    std::uint32_t channel_number;
    std::uint32_t ce_number;
    std::uint32_t lun_number;
    std::uint32_t block_number;
    std::uint32_t page_number;
    std::uint32_t page_size;
    std::uint32_t spare_page_size;
    std::uint32_t bit_per_cell;
    std::uint32_t total_raw_size;
    // Five words covering bytes 36 to 55, which puts max_pec_count at 56.
    std::uint32_t flash_id[5];
    std::uint32_t max_pec_count;
    // Eight characters in bytes 60 to 67. A full identifier leaves no room for a NUL, so read it
    // with its length and not as a C string.
    char config_id[8];
    std::uint32_t max_rated_pec;
    std::uint32_t au_size;
    std::uint32_t raid_config;
    std::uint32_t die_number;
    std::uint32_t plane_number;
    std::uint32_t total_die_count;
    std::uint32_t max_device_capacity;
    // The named fields end at byte 96, and 96 + 928 = 1024 closes the first quarter of the page.
    std::uint8_t padding[928];
    // The remaining three quarters: 1024 + 3072 = 4096.
    std::uint8_t recv[3072];
};
static_assert(sizeof(USER_DEVICE_INFO) == VT_PAGE);
static_assert(offsetof(USER_DEVICE_INFO, channel_number) == 0);
static_assert(offsetof(USER_DEVICE_INFO, ce_number) == 4);
static_assert(offsetof(USER_DEVICE_INFO, lun_number) == 8);
static_assert(offsetof(USER_DEVICE_INFO, block_number) == 12);
static_assert(offsetof(USER_DEVICE_INFO, page_number) == 16);
static_assert(offsetof(USER_DEVICE_INFO, page_size) == 20);
static_assert(offsetof(USER_DEVICE_INFO, spare_page_size) == 24);
static_assert(offsetof(USER_DEVICE_INFO, bit_per_cell) == 28);
static_assert(offsetof(USER_DEVICE_INFO, total_raw_size) == 32);
static_assert(offsetof(USER_DEVICE_INFO, flash_id) == 36);
static_assert(offsetof(USER_DEVICE_INFO, max_pec_count) == 56);
static_assert(offsetof(USER_DEVICE_INFO, config_id) == 60);
static_assert(offsetof(USER_DEVICE_INFO, max_rated_pec) == 68);
static_assert(offsetof(USER_DEVICE_INFO, au_size) == 72);
static_assert(offsetof(USER_DEVICE_INFO, raid_config) == 76);
static_assert(offsetof(USER_DEVICE_INFO, die_number) == 80);
static_assert(offsetof(USER_DEVICE_INFO, plane_number) == 84);
static_assert(offsetof(USER_DEVICE_INFO, total_die_count) == 88);
static_assert(offsetof(USER_DEVICE_INFO, max_device_capacity) == 92);
static_assert(offsetof(USER_DEVICE_INFO, padding) == 96);
static_assert(offsetof(USER_DEVICE_INFO, recv) == 1024);

// Header of the structured build information; the text payload follows at `headerSize`.
struct NVME_DRIVE_INFO_T {
    std::uint32_t magicNumber;
    // This value comes from the drive and need not equal the 32 bytes of this struct, so the
    // payload has to be located with it and not with sizeof.
    std::uint32_t headerSize;
    std::uint32_t headerVersion;
    std::uint32_t payloadSize;
    std::uint32_t drType;
    std::uint32_t rsvd1;
    std::uint32_t rsvd2;
    std::uint32_t rsvd3;
};
// Eight words and no padding to a page, because this is only the head of a longer answer.
static_assert(sizeof(NVME_DRIVE_INFO_T) == 32);
static_assert(offsetof(NVME_DRIVE_INFO_T, magicNumber) == 0);
static_assert(offsetof(NVME_DRIVE_INFO_T, headerSize) == 4);
static_assert(offsetof(NVME_DRIVE_INFO_T, headerVersion) == 8);
static_assert(offsetof(NVME_DRIVE_INFO_T, payloadSize) == 12);
static_assert(offsetof(NVME_DRIVE_INFO_T, drType) == 16);
static_assert(offsetof(NVME_DRIVE_INFO_T, rsvd1) == 20);
static_assert(offsetof(NVME_DRIVE_INFO_T, rsvd2) == 24);
static_assert(offsetof(NVME_DRIVE_INFO_T, rsvd3) == 28);

// Ten words of settings fill bytes 0 to 39. The band pools start at the fixed offset 1024, so new
// settings must be taken out of Reserved1 and must not move Reserved2.
struct NVME_FTL_CONFIGURATION_INFO {
    std::uint32_t FTLMajorVersion;
    std::uint32_t FTLMinorVersion;
    std::uint32_t MapBandBlockCount;
    std::uint32_t CacheBandBlockCount;
    // A flag stored as a full word. Declaring it as bool would shrink the field and no longer
    // match the four bytes in the answer.
    std::uint32_t IsSLCCacheEnabled;
    std::uint32_t TotalRowBlockCount;
    std::uint32_t GoodBlockThreshold;
    std::uint32_t ExtendedGoodBlockThreshold;
    std::uint32_t ExtendedRowBlockStartId;
    std::uint32_t PerformanceGuarantee;
    // Bridges the gap to the pools: 40 + 984 = 1024.
    std::uint8_t Reserved1[984];
    // Carries data despite its name. The two pools share 3072 / 4 = 768 words, so their entries
    // together cannot exceed that number.
    std::uint8_t Reserved2[3072];  // the map band pool, then the cache band pool (u32 words)
};
static_assert(sizeof(NVME_FTL_CONFIGURATION_INFO) == VT_PAGE);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, FTLMajorVersion) == 0);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, FTLMinorVersion) == 4);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, MapBandBlockCount) == 8);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, CacheBandBlockCount) == 12);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, IsSLCCacheEnabled) == 16);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, TotalRowBlockCount) == 20);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, GoodBlockThreshold) == 24);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, ExtendedGoodBlockThreshold) == 28);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, ExtendedRowBlockStartId) == 32);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, PerformanceGuarantee) == 36);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, Reserved1) == 40);
static_assert(offsetof(NVME_FTL_CONFIGURATION_INFO, Reserved2) == 1024);

// Twenty-one words in 84 bytes, then the reserved tail. The SLC figures come first, then the XLC
// figures, then one score for the whole disk.
struct GET_SPB_MANAGER_INFORMATION {
    std::uint32_t SLCSPBCount;
    // This count and the next have no XLC counterpart. The SLC part therefore has eleven words and
    // the XLC part nine, and one shared sub-struct could not describe both.
    std::uint32_t SLCCacheSPBCount;
    std::uint32_t MapSPBCount;
    std::uint32_t SLCBlockCount;
    std::uint32_t SLCGoodSPBInTotalSPBRatio;
    std::uint32_t SLCMINWorkGoodSPBInTotalSPBRatio;
    std::uint32_t SLCGoodBlockInGoodSPBRatio;
    std::uint32_t SLCGoodBlockInTotalSPBRatio;
    std::uint32_t SLCMINWorkLDAsInTotalSPBRatio;
    std::uint32_t SLCNominalLDAsInTotalSPBRatio;
    std::uint32_t SLCPOOLHealthScore;
    // The XLC part starts at byte 44, after eleven words, and repeats the order of the SLC part
    // without the cache and map counts.
    std::uint32_t XLCSPBCount;
    std::uint32_t XLCBlockCount;
    std::uint32_t XLCGoodSPBInTotalSPBRatio;
    std::uint32_t XLCMINWorkGoodSPBInTotalSPBRatio;
    std::uint32_t XLCGoodBlockInGoodSPBRatio;
    std::uint32_t XLCGoodBlockInTotalSPBRatio;
    std::uint32_t XLCMINWorkLDAsInTotalSPBRatio;
    std::uint32_t XLCNominalLDAsInTotalSPBRatio;
    std::uint32_t XLCPOOLHealthScore;
    std::uint32_t DiskHealthScore;
    // 84 + 4012 = 4096.
    std::uint8_t Resv[4012];
};
static_assert(sizeof(GET_SPB_MANAGER_INFORMATION) == VT_PAGE);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCSPBCount) == 0);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCCacheSPBCount) == 4);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, MapSPBCount) == 8);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCBlockCount) == 12);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCGoodSPBInTotalSPBRatio) == 16);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCMINWorkGoodSPBInTotalSPBRatio) == 20);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCGoodBlockInGoodSPBRatio) == 24);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCGoodBlockInTotalSPBRatio) == 28);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCMINWorkLDAsInTotalSPBRatio) == 32);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCNominalLDAsInTotalSPBRatio) == 36);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, SLCPOOLHealthScore) == 40);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCSPBCount) == 44);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCBlockCount) == 48);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCGoodSPBInTotalSPBRatio) == 52);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCMINWorkGoodSPBInTotalSPBRatio) == 56);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCGoodBlockInGoodSPBRatio) == 60);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCGoodBlockInTotalSPBRatio) == 64);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCMINWorkLDAsInTotalSPBRatio) == 68);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCNominalLDAsInTotalSPBRatio) == 72);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, XLCPOOLHealthScore) == 76);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, DiskHealthScore) == 80);
static_assert(offsetof(GET_SPB_MANAGER_INFORMATION, Resv) == 84);

// One console-log answer of four pages: a four-byte length word and 16380 bytes of text.
struct CONSOLE_LOG {
    // Compare this with 0 and with CONSOLE_LOG_END_MARK before using it as a length. Taken as a
    // number, the mark is far larger than the buffer.
    std::uint32_t bufferSize;
    // Nothing in the layout promises a terminating NUL.
    char buffer[16380];
};
static_assert(sizeof(CONSOLE_LOG) == 16384);
static_assert(offsetof(CONSOLE_LOG, bufferSize) == 0);
static_assert(offsetof(CONSOLE_LOG, buffer) == 4);

// A console-log answer whose `bufferSize` is 0 or this value ends the log.
constexpr std::uint32_t CONSOLE_LOG_END_MARK = 0x76654C74;

}  // namespace ondrel::vt
