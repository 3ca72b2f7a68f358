#pragma once
// What a drive generation means to the jobs: which diagnostics it offers and how its firmware
// takes a new image. Each family keeps one row per generation in its own table; the jobs read
// the row wherever their behaviour differs between generations, never the project text.

namespace ondrel {

enum class BusFamily { nvme, sata };

// How the bad-block and PEC answers are built.
enum class TableAnswers {
    listed,   // factory, grown and total bad blocks as lists; PEC entries with an overview
    per_die,  // die -> plane -> blocks, grown = total minus factory; PEC counts with extremes
};

// Which running log the "jfs" job reads.
enum class JournalLog { none, console, jfs };

// What the FTL configuration job answers.
enum class FtlAnswer { read, empty, not_supported };

struct Generation {
    const char* project;
    BusFamily family;

    // Information.
    bool firmware_in_identify;  // firmware name, branch and versions come with the identify record
    bool smart_snapshots;       // runtime, last-time, total and life-time SMART snapshots
    TableAnswers tables;
    bool event_log;
    bool panic_log;
    bool unecc_table;
    bool spb_manager;
    FtlAnswer ftl;
    JournalLog journal;

    // Firmware downloads.
    bool image_carries_version;    // the product version travels with the image
    bool restarts_after_burn;      // a loader's burn restarts the drive without a reboot command
    const char* restart_status;    // final status when the user has to restart the drive
    int loader_format_seconds;     // how long a loader's low-level format takes
    bool sizes_format_by_blocks;   // a user-mode format's time follows the block count; PEC saved first
    bool remarks_kept_bad_blocks;  // a format that keeps data marks the saved bad blocks again
};

}  // namespace ondrel
