#include "disk/projects/sata_family/sx_generations.h"

#include "disk/errors.h"

#include <array>

namespace ondrel::sx {

namespace {

// Every generation of the family and its loader offer the jobs the same.
constexpr Generation jobs_of(const char* project)
{
    return Generation{project,
                      BusFamily::sata,
                      /*firmware_in_identify*/ false,
                      /*smart_snapshots*/ false,
                      TableAnswers::per_die,
                      /*event_log*/ true,
                      /*panic_log*/ true,
                      /*unecc_table*/ true,
                      /*spb_manager*/ false,
                      FtlAnswer::not_supported,
                      JournalLog::none,
                      /*image_carries_version*/ false,
                      /*restarts_after_burn*/ false,
                      "reboot -pv",
                      /*loader_format_seconds*/ 60,
                      /*sizes_format_by_blocks*/ true,
                      /*remarks_kept_bad_blocks*/ true};
}

const std::array<SxGeneration, 4> GENERATIONS{{
    {jobs_of("S4"), UneccSource::count_table, FormatCommand::low_level_format},
    {jobs_of("S5"), UneccSource::test_details, FormatCommand::erase_user_area},
    {jobs_of("S6"), UneccSource::test_details, FormatCommand::erase_user_area},
    {jobs_of("S4/S5/S6"), UneccSource::test_details, FormatCommand::low_level_format},
}};

}  // namespace

const SxGeneration& sx_generation(const std::string& project, const std::string& device)
{
    for (const SxGeneration& generation : GENERATIONS) {
        if (project == generation.jobs.project) {
            return generation;
        }
    }
    throw report_tool_error("unknown drive generation \"" + project + "\" of " + device);
}

}  // namespace ondrel::sx
