// Sizes and counts a broken drive reports are checked against their plausible limits before any
// allocation or loop: each reader fails with a tool error naming the field and the value.

#include "disk/errors.h"
#include "disk/projects/nvme_family/vt_bad_blocks.h"
#include "support/peak_memory.h"
#include "vt_fixture.h"

#include <functional>

using namespace ondrel;
using emulator::VtProject;

namespace {

// Added as the lba to turn a table read into a query for its size. A fault matched on this lba
// alters the size answer and leaves the data read, with its different lba, alone.
constexpr std::uint64_t SIZE_QUERY = 0x100000000ULL;

// Builds the filter that limits a fault to one vendor read: opcode, feature and lba must all
// match. The lambda captures by value because it is kept and called after this function has
// returned.
std::function<bool(const emulator::CommandView&)> read_of(int code, int sub, std::uint64_t lba = 0)
{
    return [=](const emulator::CommandView& command) {
        return command.opcode == 0xF2 && command.feature == vendor_feature(code, sub) && command.lba == lba;
    };
}

// One row is one lie: the 32-bit word at offset in the matching answer is replaced by value, and
// read must then throw an error whose text contains named.
struct HostileHeader {
    const char* reader;
    VtProject project;
    int code;
    int sub;
    std::uint64_t lba;
    std::size_t offset;  // of the field in the answer
    std::uint32_t value;
    const char* named;  // what the error names
    std::function<void(VtUser&)> read;
};

}  // namespace

// Adds nothing to the base fixture except a suite name of its own.
class HostileHeaders : public VtBayTest {};

TEST_F(HostileHeaders, EveryReaderRefusesAnImplausibleSizeBeforeAllocating)
{
    // Not every value is extreme. 0x01000000 is 16777216, still far too many blocks or dies, and
    // the zero channel count tests the lower bound. Table errors name code and sub, as in 224.2.
    const HostileHeader cases[] = {
        {"event log", VtProject::n7, NVME_VU_EVENT_LOG, 0, 0, 12, 0xFFFFFFFF,
         "event log maxSupportedLogEntryCnt 4294967295", [](VtUser& s) { s.read_event_log(); }},
        {"panic log", VtProject::p3, NVME_VU_PANIC_INFO, 0, 0, 0, 0xFFFFFFF0, "panic log size 4294967280",
         [](VtUser& s) { s.read_panic_log(); }},
        {"P4 grown bad blocks", VtProject::p4, NVME_VU_GET_BBT, vt::BBT_GROWN, SIZE_QUERY, 12, 0x80000000,
         "size of table 224.2 2147483648", [](VtUser& s) { s.read_grown_bbt(); }},
        {"P4 PEC table", VtProject::p4, NVME_VU_GET_P4_PEC, 0, SIZE_QUERY, 12, 0xFFFFFFFF,
         "size of table 176.0 4294967295", [](VtUser& s) { s.read_pec_table(); }},
        {"K8 counted bad blocks", VtProject::k8, NVME_VU_GET_BBT, vt::BBT_FACTORY_COUNT, 0, 0, 0xFFFFFFFF,
         "bad-block count 4294967295", [](VtUser& s) { s.read_factory_bbt(); }},
        {"K8 PEC table", VtProject::k8, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 12, 0xFFFFFFFF,
         "block_number 4294967295", [](VtUser& s) { s.read_pec_table(); }},
        {"P3 memory PEC table", VtProject::p3, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 12, 0x01000000,
         "block_number 16777216", [](VtUser& s) { s.read_pec_table(); }},
        {"P4 die geometry", VtProject::p4, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 1, 0, 0, 0xFFFFFFFF,
         "die count 4294967295", [](VtUser& s) { s.read_die_table(); }},
        {"die table with 0 channels", VtProject::k8, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 0, 0,
         "channel_number is 0", [](VtUser& s) { s.read_die_table(); }},
        {"die table beyond its limit", VtProject::k8, NVME_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 0, 80, 0x01000000,
         "die_number 16777216", [](VtUser& s) { s.read_die_table(); }},
    };
    // Taken before the loop so that memory already used by the process does not count against the
    // bound.
    const std::size_t peak_before = peak_resident_bytes();
    for (const auto& c : cases) {
        auto drive = add_vt(c.project);
        const std::string path = bay->node_of(*drive);
        auto session = open_user(path);
        // The fault is added after opening, so the session starts from true answers and only the
        // reader under test meets the false one.
        drive->faults().add(emulator::answer_word(c.offset, c.value, read_of(c.code, c.sub, c.lba)));
        try {
            c.read(*session);
            ADD_FAILURE() << c.reader << ": accepted";
        } catch (const report_tool_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.named), std::string::npos) << c.reader << ": " << text;
            EXPECT_NE(text.find(path), std::string::npos) << c.reader << ": " << text;
        }
        // Without the fault, an ordinary read on the same session must work, which shows that the
        // refusal left no broken state behind.
        drive->faults().clear();
        EXPECT_NO_THROW(session->read_smart()) << c.reader << ": the session stays usable";
    }
    // The bound is 64 MiB for all rows together, far below what a believed count such as
    // 4294967295 would need.
    EXPECT_LT(peak_resident_bytes() - peak_before, std::size_t{64} << 20) << "nothing large was allocated";
}
