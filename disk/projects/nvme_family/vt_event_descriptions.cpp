/*
 * Maps event ids to the texts shown to users. A sparse list of known ids is expanded once into a
 * full table, so that a lookup is a plain index with a fallback for ids beyond the end.
 */
#include "disk/projects/nvme_family/vt_event_descriptions.h"

#include <array>
#include <utility>

namespace ondrel::vt {

namespace {

// Ids 23 to 79 and those from 99 up have no text here. A new id must stay below
// EVENT_DESCRIPTION_COUNT, because the table is filled without a bounds check.
constexpr std::pair<std::size_t, const char*> KNOWN_EVENTS[] = {
    {0, "error event index start"},
    {1, "UECC event"},
    {2, "Grown bad block event"},
    {3, "Program fail event"},
    {4, "Erase fail event"},
    {5, "Interface error event"},
    {6, "SATA link downgrade event"},
    {7, "Read P2L UECC event"},
    {8, "TCG-OPAL read error event"},
    {9, "TCG-OPAL write error event"},
    {10, "RAID rebuild event"},
    {11, "Error handler event"},
    {12, "Map band uecc event"},
    {13, "Map backward fail event"},
    {14, "Log read fail event"},
    {15, "PEC gap critical event"},
    {16, "Last recovery fail event"},
    {17, "Recover data assert event"},
    {18, "Data bad row-page event"},
    {19, "Idfy rebuild event"},
    {20, "Smart info rebuild event"},
    {21, "SEQ change event"},
    {22, "Unexpect flash event"},
    {80, "Notification index start"},
    {81, "Read scrub start event"},
    {82, "Free miss match event"},
    {83, "Map scrub start event"},
    {84, "Power on event"},
    {85, "Admin CMD event"},
    {86, "Tcg opal check event"},
    {87, "Security erase event"},
    {88, "VPC rebuild event"},
    {89, "Cleanshutdownlog event"},
    {90, "Sanitize start event"},
    {91, "Bg trim start event"},
    {92, "TCG set range event"},
    {93, "Temperate throttle event"},
    {94, "Recovery time event"},
    {95, "VPC error"},
    {96, "Folding meet enpty event"},
    {97, "Temp overheat event"},
    {98, "Host journal"},
};

std::array<std::string, EVENT_DESCRIPTION_COUNT> build_table()
{
    std::array<std::string, EVENT_DESCRIPTION_COUNT> table;
    // Filling comes first so that the gaps keep this text after the known ids are written over it.
    table.fill("Unknown event");
    for (const auto& [id, text] : KNOWN_EVENTS) {
        table[id] = text;
    }
    return table;
}

}  // namespace

const std::string& event_description(std::size_t id)
{
    // Built on the first call, and only once even with several threads. Both strings are static
    // because the function returns a reference, which must outlive the call; id 255 is the first
    // to get the separate fallback.
    static const std::array<std::string, EVENT_DESCRIPTION_COUNT> table = build_table();
    static const std::string unknown = "Unknown event";
    return id < table.size() ? table[id] : unknown;
}

}  // namespace ondrel::vt
