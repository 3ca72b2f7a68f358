#pragma once
// The generations of the maker's NVMe family, one row each. Everything that differs between
// them is data in the row: the table transfers, the SMART layout, what the drive offers and how
// a firmware burn behaves. Adding a generation is one row in vt_generations.cpp.

#include "disk/generation.h"

#include <string>

namespace ondrel::vt {

// How the drive hands out its factory and total bad-block tables.
enum class BadBlockTransfer {
    size_query,       // a size query, then the table in pieces
    counted,          // a count command, then the table
    single_transfer,  // one transfer of the whole table
};

// How the drive hands out its PEC table.
enum class PecTransfer {
    size_query,    // entries with pool and type, through a size query
    counted,       // per-block counts by block number
    drive_memory,  // per-block counts read from drive memory at the address it reports
};

// Where the die table comes from.
enum class DieSource { reported, geometry };

struct VtGeneration {
    Generation jobs;
    BadBlockTransfer bad_blocks;
    PecTransfer pec;
    DieSource dies;
    bool smart_downgrade_rows;    // internal SMART: downgrade rows, power-on rows in the new layout
    bool separate_table_deletes;  // delete-file removes the bad-block and PEC tables one by one
};

// The row of a project ("P3", "P4", "K8", "N7"). Any other project raises
// report_tool_error naming it and the device: an unknown generation is never taken for another.
const VtGeneration& vt_generation(const std::string& project, const std::string& device);

}  // namespace ondrel::vt
