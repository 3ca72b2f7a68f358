#pragma once
// The analysis archive: every answer an analysis collected from one drive, as one JSON object
// sealed with the log and archive key, in "analyze"/"VDA-" + date/serial number + ".vda".
//
//     {"version": "0.0.1", "serial number": ..., "analyzed tool": "<product name>-<file version>",
//      "info": {"error": 0, "info": "<record text>"}, ... "spb": {...}, "jfs": {"error": 0, "info": "<journal>"}}

#include "disk/analysis/journal_spool.h"
#include "utils/crypto_types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

namespace ondrel {

inline constexpr const char* ARCHIVE_FORMAT_VERSION = "0.0.1";

// The collection jobs of an analysis in the order they run; each job text is its archive key.
inline constexpr std::array<const char*, 11> COLLECTION_JOBS = {"info",   "smart", "bbt", "pec", "unecc", "die",
                                                                "events", "panic", "vpd", "ftl", "spb"};
// The journal's archive key.
inline constexpr const char* JOURNAL_KEY = "jfs";

// The keys an archive starts with: "version", "serial number", "analyzed tool".
nlohmann::ordered_json start_analysis_record(const std::string& serial_number, const std::string& analyzed_tool);

// {"error": code, "info": text}, the form of every answer in the archive.
nlohmann::ordered_json analysis_answer(int code, std::string text);

// base/"analyze", the folder of the days' archive folders (and of the journals being collected).
std::filesystem::path archive_root(const std::filesystem::path& base);

// base/"analyze"/"VDA-YYYY-MM-DD" for the local date of `when`; an empty base means the working folder.
std::filesystem::path archive_folder(const std::filesystem::path& base, std::chrono::system_clock::time_point when);

// The archive of a drive in the day's folder (the serial number made safe for a file name).
std::filesystem::path archive_path(const std::filesystem::path& base, const std::string& serial_number,
                                   std::chrono::system_clock::time_point when);

// Seals the record into the file, replacing an archive of the same drive and day whole (through a
// temporary file and a rename). std::system_error naming the file on failure.
void write_analysis_archive(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key);

// The same for a record whose journal is kept in `journal`: the "info" of its journal answer is
// the spool's text (whatever the record holds there is left out). The file's bytes are those of
// the record with that text in place, but neither the text nor the JSON is ever whole in memory:
// the record is encoded entry by entry and the journal escaped a piece at a time, all sealed as
// it goes. std::invalid_argument when the record has no journal answer.
void write_analysis_archive(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const JournalSpool& journal, const AesKey256& key);

}  // namespace ondrel
