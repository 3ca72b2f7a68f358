#include "disk/jobs/jfs_job.h"

#include "disk/jobs/jfs_files.h"
#include "disk/jobs/jfs_translation.h"
#include "disk/jobs/job_status.h"
#include "disk/jobs/job_requests.h"
#include "disk/jobs/user_session.h"
#include "utils/clock.h"

#include <fstream>
#include <functional>
#include <optional>

namespace ondrel::jobs {

namespace {

void append_text(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string absolute_path(const std::filesystem::path& file)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(file)).string();
}

// Translation of streamed pieces: whole lines are translated, a line cut by the end of a piece
// waits for the next piece.
class StreamTranslator {
public:
    std::string take(const std::string& piece, bool last)
    {
        pending_ += piece;
        std::size_t cut = last ? pending_.size() : pending_.find_last_of("\r\n");
        if (cut == std::string::npos) {
            return {};
        }
        cut = last ? cut : cut + 1;
        std::string translated = translate_text(pending_.substr(0, cut));
        pending_.erase(0, cut);
        return translated;
    }

private:
    std::string pending_;
};

using PieceReader = std::function<std::string(int index, std::uint64_t offset, std::size_t length)>;

enum class Finish { user, loader };

// The journal procedure shared by both workers. Answers false when the job was stopped.
bool stream_journal(DiskWorker& worker, const JfsRequest& arguments, long long size, const PieceReader& read_piece,
                    Finish finish)
{
    JfsRange range = jfs_range(size, arguments.start, arguments.length);
    std::optional<std::filesystem::path> raw;
    std::optional<std::filesystem::path> translated;
    const std::string stem = worker.serial_number() + "-" + JFS_LOG_TYPES[arguments.index];
    if (arguments.save) {
        const auto folder = jfs_folder();
        raw = first_free_name(folder, stem);
        if (arguments.translate) {
            translated = first_free_name(folder, stem + "-translate");
        }
        worker.file_path = folder.string();
        worker.txt_file = raw->string();
        worker.translate_file = translated ? translated->string() : std::string();
    }
    StreamTranslator translator;
    while (range.remaining > 0) {
        if (worker.jfs_stop) {
            return false;
        }
        if (range.remaining < static_cast<long long>(JFS_PIECE)) {
            range.remaining = JFS_PIECE;
        }
        const std::string text = read_piece(arguments.index, static_cast<std::uint64_t>(range.offset), JFS_PIECE);
        range.remaining -= static_cast<long long>(JFS_PIECE);
        range.offset += static_cast<long long>(JFS_PIECE);
        const long long done = size - range.remaining;
        if (raw) {
            append_text(*raw, text);
            worker.report(STATUS_OK, std::to_string(done * (translated ? 90 : 100) / size));
        } else {
            const std::string log = arguments.translate ? translator.take(text, range.remaining <= 0) : text;
            worker.report_record(STATUS_OK,
                                 Value(Record{{"percent", std::to_string(done * 100 / size)}, {"log", log}}));
        }
    }
    sleep_for(std::chrono::seconds(1));
    if (translated) {
        file_stitching(*raw, *translated, [&](int percent) { worker.report(STATUS_OK, std::to_string(percent)); });
    }
    std::error_code ignored;
    if (finish == Finish::loader) {
        worker.report(STATUS_END, "Get JFS log finished!Please check the log in the \"jfs-log\" folder");
        if (raw && translated) {
            std::filesystem::remove(*raw, ignored);
        }
        return true;
    }
    if (!raw) {
        worker.report(STATUS_END, "Get JFS log finished!");
    } else if (translated) {
        worker.report(STATUS_END, absolute_path(*translated));
        std::filesystem::remove(*raw, ignored);
    } else {
        // Saved without translation: the raw file is the result.
        worker.report(STATUS_END, absolute_path(*raw));
    }
    return true;
}

void console_log(DiskWorker& worker, FamilyUser& session, bool save)
{
    std::optional<std::filesystem::path> file;
    if (save) {
        file = first_free_name(jfs_folder(), worker.serial_number());
        worker.txt_file = file->string();
    }
    std::uint64_t offset = 0;
    for (bool finished = false; !finished;) {
        if (offset == CONSOLE_LOG_MAX_PIECES) {
            worker.report(STATUS_FAILED, "Read log failed(the console log did not end within " +
                                             std::to_string(CONSOLE_LOG_MAX_PIECES) + " pieces)!");
            return;
        }
        const auto [done, text] = session.read_console_log(offset);
        finished = done;
        offset += 1;
        if (file) {
            append_text(*file, text);
            worker.report(STATUS_OK, std::to_string(std::min<std::uint64_t>(offset / 3200 + 1, 99)));
        } else {
            worker.report_record(STATUS_OK,
                                 Value(Record{{"percent", std::to_string(offset / 3200 + 1)}, {"log", text}}));
        }
    }
    if (file) {
        worker.report(STATUS_OK, "100");
        worker.report(STATUS_END, absolute_path(*file));
    } else {
        worker.report(STATUS_END, "Get uart log finished!");
    }
}
}  // namespace

JfsRange jfs_range(long long size, long long start, long long length)
{
    long long offset = start;
    if (start < 0) {
        offset = size + start > 0 ? size + start : 0;
    } else if (start > size) {
        offset = 0;
    }
    long long remaining = length;
    if (length <= 0) {
        if (size - offset > 0) {
            remaining = size - offset;
        } else {
            offset = 0;
        }
    } else if (length > size) {
        remaining = size;
    }
    return {offset, remaining};
}

void _read_jfs_log(DiskWorker& worker, const JobRequest& request)
{
    worker.guarded("jfs", {"Read log failed(Timeout)!", "Read log failed(The feature not supported)!"}, [&] {
        const JfsRequest arguments = JfsRequest::from_request(request);
        UserSession user(worker.disk_name());
        FamilyUser& family = user.family();
        if (user.generation().journal == JournalLog::console) {
            console_log(worker, family, arguments.save);
            return;
        }
        if (user.generation().journal != JournalLog::jfs) {
            worker.report_not_supported("Read log failed(The feature not supported)!");
            return;
        }
        const long long size = family.read_jfs_log_size(arguments.index);
        if (size == 0) {
            worker.report(STATUS_FAILED, "Read JFS log size is 0!");
            return;
        }
        stream_journal(
            worker, arguments, size,
            [&family](int index, std::uint64_t offset, std::size_t length) {
                return family.read_jfs_log(index, offset, length);
            },
            Finish::user);
    });
}

void loader_read_jfs_log(DiskWorker& worker, const JobRequest& request)
{
    worker.guarded(
        "jfs", {"Read JFS log failed(Timeout)!", "Read JFS log failed(The feature not supported)!", true, false}, [&] {
            const JfsRequest arguments = JfsRequest::from_request(request);
            LoaderSession loader(worker.disk_name());
            FamilyLoader& family = loader.family();
            if (loader.generation().journal != JournalLog::jfs) {
                worker.report_not_supported("Read JFS log failed(The feature not supported)!");
                return;
            }
            const long long size = family.read_jfs_log_size(arguments.index);
            if (size == 0) {
                worker.report(STATUS_EMPTY_LOG, "Read JFS log size is 0!");
                return;
            }
            stream_journal(
                worker, arguments, size,
                [&family](int index, std::uint64_t offset, std::size_t length) {
                    return family.read_jfs_log(index, offset, length);
                },
                Finish::loader);
        });
}

}  // namespace ondrel::jobs
