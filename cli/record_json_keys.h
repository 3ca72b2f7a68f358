#pragma once
// The records of --json documents with keys a script can rely on: every label of the drive's
// record becomes a snake_case key ("Critical warning" -> "critical_warning", "NVMe received read
// LBA count" -> "nvme_received_read_lba_count"); a temperature carries its unit in its key
// ("temperature_celsius", or "min_nand_temperature_kelvin" and "..._celsius" for the
// "300(27)" form). The readable output keeps the drive's labels.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ondrel::cli {

// The snake_case form of a label: ASCII letters in lower case, each run of other characters one
// "_", none at either end ("" for a label without a letter or digit).
std::string snake_case_key(std::string_view label);

// The record with every object key in snake_case, temperatures with their unit and same-named
// keys of one object told apart by "_2", "_3"... in their order.
nlohmann::ordered_json record_with_json_keys(const nlohmann::ordered_json& record);

}  // namespace ondrel::cli
