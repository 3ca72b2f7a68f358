/*
 * Holds the fixed traits of four drive generations and looks them up by project name. Each
 * constant describes the jobs of one generation, and the table adds how its bad blocks, PEC table
 * and die table are obtained. The rest of the program can then branch on traits instead of names.
 * P3 and N7 differ only in their name, K8 departs from them in its logs and in counted transfers,
 * and P4 differs in most traits.
 */
#include "disk/projects/nvme_family/vt_generations.h"

#include "disk/errors.h"

#include <array>

namespace ondrel::vt {

namespace {

// The values are matched by position, and the compiler does not check the names in the comments.
// Two neighbouring flags swapped by mistake would still compile, so a new field needs its value at
// the same place in all four constants.
constexpr Generation P3_JOBS{"P3",
                             BusFamily::nvme,
                             /*firmware_in_identify*/ false,
                             /*smart_snapshots*/ false,
                             TableAnswers::per_die,
                             /*event_log*/ true,
                             /*panic_log*/ true,
                             /*unecc_table*/ true,
                             /*spb_manager*/ false,
                             FtlAnswer::read,
                             JournalLog::none,
                             /*image_carries_version*/ false,
                             /*restarts_after_burn*/ false,
                             "reboot -pv",
                             /*loader_format_seconds*/ 60,
                             /*sizes_format_by_blocks*/ true,
                             /*remarks_kept_bad_blocks*/ false};

// The only generation here with listed tables, SMART snapshots, the SPB manager and an empty FTL
// answer. It also restarts after a burn, uses the plain "reboot" command and has the shorter
// loader format time, 20 against 60 seconds.
constexpr Generation P4_JOBS{"P4",
                             BusFamily::nvme,
                             /*firmware_in_identify*/ true,
                             /*smart_snapshots*/ true,
                             TableAnswers::listed,
                             /*event_log*/ false,
                             /*panic_log*/ false,
                             /*unecc_table*/ false,
                             /*spb_manager*/ true,
                             FtlAnswer::empty,
                             JournalLog::jfs,
                             /*image_carries_version*/ true,
                             /*restarts_after_burn*/ true,
                             "reboot",
                             /*loader_format_seconds*/ 20,
                             /*sizes_format_by_blocks*/ false,
                             /*remarks_kept_bad_blocks*/ false};

// Equal to P3 except that the event and panic logs are off and the journal comes from the console.
// Its table row differs too, using counted transfers for bad blocks and the PEC table.
constexpr Generation K8_JOBS{"K8",
                             BusFamily::nvme,
                             /*firmware_in_identify*/ false,
                             /*smart_snapshots*/ false,
                             TableAnswers::per_die,
                             /*event_log*/ false,
                             /*panic_log*/ false,
                             /*unecc_table*/ true,
                             /*spb_manager*/ false,
                             FtlAnswer::read,
                             JournalLog::console,
                             /*image_carries_version*/ false,
                             /*restarts_after_burn*/ false,
                             "reboot -pv",
                             /*loader_format_seconds*/ 60,
                             /*sizes_format_by_blocks*/ true,
                             /*remarks_kept_bad_blocks*/ false};

// Repeats the P3 values under its own name, so a change meant for both generations has to be made
// twice.
constexpr Generation N7_JOBS{"N7",
                             BusFamily::nvme,
                             /*firmware_in_identify*/ false,
                             /*smart_snapshots*/ false,
                             TableAnswers::per_die,
                             /*event_log*/ true,
                             /*panic_log*/ true,
                             /*unecc_table*/ true,
                             /*spb_manager*/ false,
                             FtlAnswer::read,
                             JournalLog::none,
                             /*image_carries_version*/ false,
                             /*restarts_after_burn*/ false,
                             "reboot -pv",
                             /*loader_format_seconds*/ 60,
                             /*sizes_format_by_blocks*/ true,
                             /*remarks_kept_bad_blocks*/ false};

// bad blocks, PEC table, die table, SMART downgrade rows, separate table deletes
const std::array<VtGeneration, 4> GENERATIONS{{
    {P3_JOBS, BadBlockTransfer::single_transfer, PecTransfer::drive_memory, DieSource::geometry, false, false},
    {P4_JOBS, BadBlockTransfer::size_query, PecTransfer::size_query, DieSource::reported, true, true},
    {K8_JOBS, BadBlockTransfer::counted, PecTransfer::counted, DieSource::geometry, false, false},
    {N7_JOBS, BadBlockTransfer::single_transfer, PecTransfer::drive_memory, DieSource::geometry, false, false},
}};

}  // namespace

// The name must match exactly, including case, so "p4" is not found. The device only serves the
// error message. The returned reference points into the constant table and stays valid while the
// program runs, so callers need no copy.
const VtGeneration& vt_generation(const std::string& project, const std::string& device)
{
    for (const VtGeneration& generation : GENERATIONS) {
        if (project == generation.jobs.project) {
            return generation;
        }
    }
    // An unknown name throws instead of falling back to a default generation, so callers do not
    // get traits of the wrong drive.
    throw report_tool_error("unknown drive generation \"" + project + "\" of " + device);
}

}  // namespace ondrel::vt
