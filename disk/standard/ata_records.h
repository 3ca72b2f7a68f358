/*
 * Lays out two 512-byte device replies so that they can be received directly into memory and read
 * by field name. The multi-byte fields are used without conversion, which requires a little-endian
 * host. The static assertions pin sizes and offsets, so a change that shifts a field stops the
 * build instead of misreading the drive. Attribute raw values are six bytes wide and are assembled
 * by a helper.
 */
#pragma once
// The ATA device records the command set reads: IDENTIFY DEVICE data and SMART READ DATA.

#include <cstddef>
#include <cstdint>

namespace ondrel {

// 256 little-endian words; the fields the tool reads are named, the rest are kept in place.
struct ATA_IDENTIFY_DATA {
    // Names ending in numbers give the word range they fill, and a word's byte offset is twice its
    // number: word 76 starts at byte 152. When naming a word inside such a range, split the array
    // so that the total stays the same.
    std::uint16_t words0_9[10];
    std::uint8_t serial_number[20];
    std::uint16_t words20_22[3];
    std::uint8_t firmware_version[8];
    std::uint8_t model_name[40];
    std::uint16_t word47;
    std::uint16_t trusted_computing;
    std::uint16_t words49_75[27];
    std::uint16_t sata_capabilities;
    std::uint16_t sata_additional_capabilities;
    std::uint16_t words78_81[4];
    std::uint16_t features1;
    std::uint16_t features2;
    std::uint16_t words84_87[4];
    std::uint16_t ultradma_modes;
    std::uint16_t words89_99[11];
    // Words 100 to 103 as one number. Byte offset 200 is a multiple of 8, so the compiler adds no
    // padding before it even though this structure is not packed.
    std::uint64_t ext_max_addressable_sectors;
    std::uint16_t words104_127[24];
    std::uint16_t security_status;
    std::uint16_t words129_168[40];
    std::uint16_t data_set_management;
    std::uint16_t words170_255[86];
};
static_assert(sizeof(ATA_IDENTIFY_DATA) == 512);
static_assert(offsetof(ATA_IDENTIFY_DATA, serial_number) == 20);
static_assert(offsetof(ATA_IDENTIFY_DATA, firmware_version) == 46);
static_assert(offsetof(ATA_IDENTIFY_DATA, model_name) == 54);
static_assert(offsetof(ATA_IDENTIFY_DATA, trusted_computing) == 96);
static_assert(offsetof(ATA_IDENTIFY_DATA, sata_capabilities) == 152);
static_assert(offsetof(ATA_IDENTIFY_DATA, sata_additional_capabilities) == 154);
static_assert(offsetof(ATA_IDENTIFY_DATA, features1) == 164);
static_assert(offsetof(ATA_IDENTIFY_DATA, features2) == 166);
static_assert(offsetof(ATA_IDENTIFY_DATA, ultradma_modes) == 176);
static_assert(offsetof(ATA_IDENTIFY_DATA, ext_max_addressable_sectors) == 200);
static_assert(offsetof(ATA_IDENTIFY_DATA, security_status) == 256);
static_assert(offsetof(ATA_IDENTIFY_DATA, data_set_management) == 338);

#pragma pack(push, 1)
// Packing matters here because an entry places this structure at offset 1, leaving its 16-bit
// flags at an odd address. With default alignment an entry would grow from 12 to 14 bytes and
// every later entry would be misread.
struct ATA_SMART_ATTRI_ID_ELEMENT_DATA {
    std::uint16_t flags;
    std::uint8_t nominal;
    std::uint8_t worst;
    std::uint8_t raw[6];
};

struct ATA_SMART_ATTRI_ID_ENTRY_STRUCT {
    std::uint8_t id;
    ATA_SMART_ATTRI_ID_ELEMENT_DATA elementData;
    std::uint8_t rsvd;
};

struct ATA_SMART_ATTRI_DATA_STRUCT {
    std::uint16_t version;
    ATA_SMART_ATTRI_ID_ENTRY_STRUCT smartAttriEntry[30];
    // Fills the reply up to one sector: 2 + 30 * 12 = 362 bytes come before it, and 150 remain.
    std::uint8_t padding[150];
};
#pragma pack(pop)
static_assert(sizeof(ATA_SMART_ATTRI_ID_ELEMENT_DATA) == 10);
static_assert(sizeof(ATA_SMART_ATTRI_ID_ENTRY_STRUCT) == 12);
static_assert(offsetof(ATA_SMART_ATTRI_ID_ENTRY_STRUCT, elementData) == 1);
static_assert(offsetof(ATA_SMART_ATTRI_ID_ENTRY_STRUCT, rsvd) == 11);
static_assert(offsetof(ATA_SMART_ATTRI_ID_ELEMENT_DATA, nominal) == 2);
static_assert(offsetof(ATA_SMART_ATTRI_ID_ELEMENT_DATA, worst) == 3);
static_assert(offsetof(ATA_SMART_ATTRI_ID_ELEMENT_DATA, raw) == 4);
static_assert(sizeof(ATA_SMART_ATTRI_DATA_STRUCT) == 512);
static_assert(offsetof(ATA_SMART_ATTRI_DATA_STRUCT, smartAttriEntry) == 2);
static_assert(offsetof(ATA_SMART_ATTRI_DATA_STRUCT, padding) == 362);

// The raw value of a SMART attribute (six little-endian bytes).
inline std::uint64_t smart_raw_value(const ATA_SMART_ATTRI_ID_ENTRY_STRUCT& entry)
{
    std::uint64_t value = 0;
    // Starts at the last byte, which is the most significant. Raw bytes 10 27 00 00 00 00 (hex)
    // give 0x2710, or 10000. The result always fits in 48 bits.
    for (int i = 5; i >= 0; --i) {
        value = value << 8 | entry.elementData.raw[i];
    }
    return value;
}

}  // namespace ondrel
