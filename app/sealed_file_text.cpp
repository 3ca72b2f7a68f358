/*
 * Turns an opened sealed file into the plain text the viewer shows and exports. A log passes
 * through unchanged; an archive becomes indented JSON, with a journal that was read moved out of
 * it and appended under its heading.
 */
#include "app/sealed_file_text.h"

#include "disk/analysis/analysis_archive.h"
#include "disk/jobs/job_status.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace ondrel {

namespace {

// Takes the text of a journal that was read out of the archive, leaving the note in its place.
std::optional<std::string> take_journal(nlohmann::ordered_json& archive)
{
    const auto journal = archive.find(JOURNAL_KEY);
    if (journal == archive.end() || !journal->is_object()) {
        return std::nullopt;
    }
    const auto code = journal->find("error");
    // Only a journal with the good status and a text is taken; otherwise its answer stays in the
    // document as it is, error included.
    const auto info = journal->find("info");
    if (code == journal->end() || info == journal->end() || *code != STATUS_OK || !info->is_string()) {
        return std::nullopt;
    }
    std::string text = std::move(info->get_ref<std::string&>());
    *info = JOURNAL_SHOWN_BELOW;
    return text;
}

void end_with_line_feed(std::string& text)
{
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
}

}  // namespace

std::string readable_archive_text(nlohmann::ordered_json archive)
{
    add_parsed_answers(archive);
    const std::optional<std::string> journal = take_journal(archive);
    // Non-ASCII text stays unescaped, and invalid UTF-8 becomes a replacement character where the
    // default would throw.
    std::string text = archive.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
    if (journal) {
        text += '\n';
        text += JOURNAL_HEADING;
        text += '\n';
        text += *journal;
        end_with_line_feed(text);
    }
    return text;
}

std::string readable_text(OpenedSealedFile opened)
{
    if (opened.is_log()) {
        return std::move(opened.log->text);
    }
    return readable_archive_text(std::move(opened.archive));
}

std::size_t line_count(const std::string& text)
{
    // "a\nb" has one feed and an unfinished line, so 2; "a\n" gives 1 and an empty text 0.
    const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return !text.empty() && text.back() != '\n' ? feeds + 1 : feeds;
}

}  // namespace ondrel
