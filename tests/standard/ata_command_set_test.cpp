/*
 * Runs the standard ATA commands of DiskBase against a virtual drive: identify as a record, SMART
 * data, and a control command whose returned registers form an address. The fixture's drive sits
 * behind /dev/sg0 and exposes identify words as fields, so a test changes a word and reads
 * identify again to see how the record follows. Tests that need another drive add it as sdb and
 * open /dev/sg1.
 */
#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "disk/standard/text_decoding.h"
#include "support/bay_fixture.h"

using namespace ondrel;

class AtaCommandSet : public BayTest {
protected:
    void SetUp() override
    {
        BayTest::SetUp();
        drive = add_sata("SATA-SN-1", "sda");
    }
    std::shared_ptr<emulator::VirtualSataDrive> drive;
};

TEST_F(AtaCommandSet, IdentifyRecordKeysAndValues)
{
    const Record identify = DiskBase("/dev/sg0").read_identify();
    std::vector<std::string> keys;
    for (const auto& entry : identify) {
        keys.push_back(entry.key.as_text());
    }
    // Comparing whole vectors makes the order of the keys part of the check, not just their
    // presence.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"serial number", "product version", "model name", "CAPACITY", "UDMA MODE",
                                        "LBA48", "NCQ", "TRIM", "SMART", "TCG", "transfer mode", "security_status"}));
    EXPECT_EQ(identify.at("serial number").as_text(), "SATA-SN-1");
    EXPECT_EQ(identify.at("product version").as_text(), "1.0");
    EXPECT_EQ(identify.at("model name").as_text(), "SATA Model");
    EXPECT_EQ(identify.at("CAPACITY").as_text(), "1000");
    EXPECT_EQ(identify.at("UDMA MODE").as_text(), "6");
    EXPECT_EQ(identify.at("LBA48").as_text(), "Y");
    EXPECT_EQ(identify.at("NCQ").as_text(), "Y");
    EXPECT_EQ(identify.at("TRIM").as_text(), "Y");
    EXPECT_EQ(identify.at("SMART").as_text(), "Y");
    EXPECT_EQ(identify.at("TCG").as_text(), "Y");
    EXPECT_EQ(identify.at("transfer mode").as_text(), "Sata3.0|Sata3.0");
    // This entry is read as a number, while the others checked here are text, even CAPACITY and
    // UDMA MODE.
    EXPECT_EQ(identify.at("security_status").as_int(), 0x21);
}

TEST_F(AtaCommandSet, IdentifyWordRules)
{
    DiskBase base("/dev/sg0");
    // 0x407F is 0x007F with bit 14 set as well. The record reports mode 0 for it, so the extra bit
    // is not masked away.
    drive->ultradma_modes = 0x407F;
    // Bits 1 to 3 flag the supported speeds and the highest one set is reported: 0x0106 has bits 1
    // and 2, so Sata2.0. Bit 8 stands for NCQ, which is why that entry stays Y below.
    drive->sata_capabilities = 0x0106;
    // The current speed is a number in bits 1 to 3, not a set of flags: 0x0004 shifted right by
    // one is 2, so Sata2.0.
    drive->sata_additional = 0x0004;
    drive->features2 = 0;
    drive->trusted_computing = 0;
    drive->data_set_management = 0;
    drive->features1 = 0;
    Record identify = base.read_identify();
    EXPECT_EQ(identify.at("UDMA MODE").as_text(), "0") << "only 0x007F counts";
    EXPECT_EQ(identify.at("transfer mode").as_text(), "Sata2.0|Sata2.0");
    EXPECT_EQ(identify.at("LBA48").as_text(), "N");
    EXPECT_EQ(identify.at("TCG").as_text(), "N");
    EXPECT_EQ(identify.at("TRIM").as_text(), "N");
    EXPECT_EQ(identify.at("SMART").as_text(), "N");
    EXPECT_EQ(identify.at("NCQ").as_text(), "Y");
    // 0x00FF has the speed bits set but not bit 8, and the record then shows a single Unknown
    // instead of a pair.
    drive->sata_capabilities = 0x00FF;
    EXPECT_EQ(base.read_identify().at("transfer mode").as_text(), "Unknown");
    drive->sata_capabilities = 0;
    EXPECT_EQ(base.read_identify().at("transfer mode").as_text(), "Unknown");
}

TEST(AtaTransferMode, SupportedAndCurrentSpeeds)
{
    EXPECT_EQ(AtaBase::transfer_mode(0x010E, 0x0006), "Sata3.0|Sata3.0");
    EXPECT_EQ(AtaBase::transfer_mode(0x0102, 0x0002), "Sata1.0|Sata1.0");
    EXPECT_EQ(AtaBase::transfer_mode(0x0100, 0x0000), "Unknown|Unknown");
    // The supported half has bit 3 and gives Sata3.0, but 0x0008 shifted right by one is 4, a
    // current speed without a name, so the halves can differ.
    EXPECT_EQ(AtaBase::transfer_mode(0x0108, 0x0008), "Sata3.0|Unknown");
}

TEST_F(AtaCommandSet, InvalidUtf8InATextFieldFailsIdentify)
{
    // 0xFF is not valid in UTF-8, and identify fails as a whole rather than returning a record
    // with a damaged model name.
    auto bad = std::make_shared<emulator::VirtualSataDrive>("OK", "Model\xff", "1.0");
    bay->add_sata(bad, "sdb");
    EXPECT_THROW(DiskBase("/dev/sg1").read_identify(), text_decode_error);
}

TEST_F(AtaCommandSet, SmartDataArrivesInTheRecord)
{
    drive->temperature_celsius = 41;
    // read_smart returns a variant; std::get throws if it holds anything but the ATA structure.
    const auto smart = std::get<ATA_SMART_ATTRI_DATA_STRUCT>(DiskBase("/dev/sg0").read_smart());
    EXPECT_EQ(smart.version, 0x10);
    EXPECT_EQ(smart.smartAttriEntry[2].id, 194);
    EXPECT_EQ(smart_raw_value(smart.smartAttriEntry[2]), 41u);
    EXPECT_EQ(smart.smartAttriEntry[0].elementData.nominal, 100);
    const auto sent = drive->captured().back();
    // SMART commands need the signature 0x4F and 0xC2 in LBA mid and high. The 12-byte form is
    // compared, so the rest of the captured array is left out.
    EXPECT_EQ(std::vector<std::uint8_t>(sent.cdb.begin(), sent.cdb.begin() + 12),
              (std::vector<std::uint8_t>{0xA1, 0x08, 0x2E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}));
}

namespace {
// Answers a vendor command with a fixed LBA and leaves the other reply registers at their
// defaults.
class AddressDrive : public emulator::VirtualSataDrive {
public:
    AddressDrive() : VirtualSataDrive("ADDR", "Model", "1.0") {}

protected:
    emulator::AtaReply vendor(const emulator::AtaCommand&, std::uint8_t*, std::size_t) override
    {
        emulator::AtaReply reply;
        reply.lba = 0x01201000;  // LBA low 0x00, mid 0x10, high 0x20, previous low 0x01
        return reply;
    }
};
}  // namespace

TEST_F(AtaCommandSet, ControlCommandRegistersComposeAnAddress)
{
    bay->add_sata(std::make_shared<AddressDrive>(), "sdb");
    DiskBase base("/dev/sg1");
    ATA_TASKFILE taskfile;
    base.ctrl_vendor(ATA_VU_GET_PEC_ADDR, 0, 0, &taskfile);
    // Each byte is widened before the shift, since a byte of 0x80 or more moved up by 24 bits as a
    // plain int would reach the sign bit.
    const std::uint32_t address = static_cast<std::uint32_t>(taskfile.prelbal) << 24 |
                                  static_cast<std::uint32_t>(taskfile.lbah) << 16 |
                                  static_cast<std::uint32_t>(taskfile.lbam) << 8 | taskfile.lbal;
    EXPECT_EQ(address, 0x01201000u);
}
