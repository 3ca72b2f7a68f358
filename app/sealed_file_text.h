#pragma once
// What the viewer shows of an opened log or archive, as plain text, line by line.

#include "workflow/sealed_file_reader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace ondrel {

// The note that stands in the archive's journal answer for the journal text, which follows the
// document.
inline constexpr const char* JOURNAL_SHOWN_BELOW = "(the journal text, shown below the archive)";
// The line that starts the journal text below the document.
inline constexpr const char* JOURNAL_HEADING = "Journal (\"jfs\"):";

// An archive for reading: its document as indented JSON, every record text also given parsed.
// A journal that was read is one escaped string of many thousand lines inside the document; it is
// taken out and follows the document under JOURNAL_HEADING, one line per line.
std::string readable_archive_text(nlohmann::ordered_json archive);

// The text of an opened file: a log's lines as written, or the readable archive text.
std::string readable_text(OpenedSealedFile opened);

// The number of lines of a text; a last line without its line feed counts as well.
std::size_t line_count(const std::string& text);

}  // namespace ondrel
