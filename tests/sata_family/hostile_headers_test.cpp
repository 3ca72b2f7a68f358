// Sizes and counts a broken drive reports are checked against their plausible limits before any
// allocation or loop: each reader fails with a tool error naming the field and the value.

#include "disk/errors.h"
#include "sata_support.h"
#include "support/peak_memory.h"

#include <functional>

using namespace ondrel;
using emulator::SxProject;

namespace {

// Matches on the feature register alone, so a fault can be aimed at one vendor code and
// sub-command while the session's other commands get their ordinary answers. Both numbers are
// captured by value because the predicate is used after this call has returned.
std::function<bool(const emulator::CommandView&)> read_of(int code, int sub)
{
    return [=](const emulator::CommandView& command) { return command.feature == vendor_feature(code, sub); };
}

struct HostileHeader {
    const char* reader;
    SxProject project;
    int code;
    int sub;
    std::size_t offset;  // of the field in the answer
    std::uint32_t value;
    const char* named;  // what the error names
    // Wrapped in a callable so one loop can run readers with different return types; what they
    // return is discarded.
    std::function<void(SxUser&)> read;
};

}  // namespace

class HostileHeaders : public SataFamilyTest {};

TEST_F(HostileHeaders, EveryReaderRefusesAnImplausibleSizeBeforeAllocating)
{
    // Most rows use the largest 32-bit value. The panic log row uses 0xFFFFFE00 = 4294966784, the
    // largest multiple of 512 that fits in 32 bits. The zero row shows that a count can also be
    // refused for being too small.
    const HostileHeader cases[] = {
        {"event log", SxProject::s5, ATA_VU_EVENT_LOG, 0, 12, 0xFFFFFFFF,
         "event log maxSupportedLogEntryCnt 4294967295", [](SxUser& s) { s.read_event_log(); }},
        {"panic log", SxProject::s6, ATA_VU_PANIC_INFO, 0, 0, 0xFFFFFE00, "panic log size 4294966784",
         [](SxUser& s) { s.read_panic_log(); }},
        {"PEC table", SxProject::s5, ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 12, 0xFFFFFFFF, "block_number 4294967295",
         [](SxUser& s) { s.read_pec_table(); }},
        {"ECC table text", SxProject::s6, ATA_VU_TEST_DETAILS, 3, 0, 0xFFFFFFFF, "ECC table text size 4294967295",
         [](SxUser& s) { s.read_unecc_table(); }},
        {"die table with 0 units", SxProject::s6, ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 8, 0, "lun_number is 0",
         [](SxUser& s) { s.read_die_table(); }},
        {"die table beyond its limit", SxProject::s4, ATA_VU_GET_DEVICE_CONFIGURATION_INFO, 0, 80, 0xFFFFFFFF,
         "die_number 4294967295", [](SxUser& s) { s.read_die_table(); }},
    };
    const std::size_t peak_before = peak_resident_bytes();
    for (const auto& c : cases) {
        auto added = add_drive(c.project);
        auto& drive = *added;
        const std::string node = bay->node_of(drive);
        auto session = open_user(node);
        // Added only after the session is open, so the opening sequence runs against unaltered
        // answers.
        drive.faults().add(emulator::answer_word(c.offset, c.value, read_of(c.code, c.sub)));
        try {
            c.read(*session);
            ADD_FAILURE() << c.reader << ": accepted";
        } catch (const report_tool_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.named), std::string::npos) << c.reader << ": " << text;
            EXPECT_NE(text.find(node), std::string::npos) << c.reader << ": " << text;
        }
        // The altered answer has to go before the SMART read, which checks that a refusal leaves
        // the same session working.
        drive.faults().clear();
        EXPECT_NO_THROW(session->read_smart()) << c.reader << ": the session stays usable";
    }
    // The bound is 64 * 1048576 = 67108864 bytes over all cases together. Honouring a single size
    // near 4294967295 bytes would go far past it.
    EXPECT_LT(peak_resident_bytes() - peak_before, std::size_t{64} << 20) << "nothing large was allocated";
}
