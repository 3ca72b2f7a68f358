// ondrel-cli jfs: a drive's journal log (a K8 drive's console log), streamed into a file.
#include "cli/caller_path.h"
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/interrupt.h"
#include "cli/job_wait.h"
#include "cli/terminal_progress.h"
#include "cli/terminal_text.h"
#include "disk/jobs/job_requests.h"
#include "disk/record/parse.h"
#include "utils/replacing_file.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QObject>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ondrel::cli {

namespace {

// Codes of the journal job's messages. Code 0 can come many times, with a piece of the log or a
// percentage; 1 and 2 are accepted as endings. A last message that still has code 0 therefore
// means the job was cut short.
constexpr int STREAM_CODE = 0;
constexpr int FINISHED_CODE = 1;
constexpr int EMPTY_LOG_CODE = 2;
// The translated file is copied into the output this much at a time.
constexpr std::size_t COPY_CHUNK = 1 << 20;

const char* const usage_text =
    "Usage: ondrel-cli jfs [--json] [--demo] [--workdir DIR] [--index N] [--translate]\n"
    "                      [--out FILE] <serial-or-node>\n"
    "\n"
    "Reads a drive's journal log (P4; a K8 drive answers with its console log) piece by piece.\n"
    "Without --translate the pieces are streamed into a new file beside FILE as they arrive; with\n"
    "--translate the drive's job saves the log below jfs-log/, turns its hexadecimal times into\n"
    "decimal, and the translated file is copied. The new file replaces FILE only once the whole\n"
    "log is in it: a read that fails or is stopped leaves an existing FILE as it was. Ctrl-C stops\n"
    "the read before its next piece.\n"
    "\n"
    "Options:\n"
    "  --index N        the log: 0 run time, 1 last time, 2 total (the default)\n"
    "  --translate      translate the time fields\n"
    "  --out FILE       where the log goes (default: <serial>-jfs.txt in the working folder)\n";

int log_index(const DriveOptions& options)
{
    const std::string text = options.value("--index").value_or("2");
    if (text != "0" && text != "1" && text != "2") {
        throw usage_error{"--index takes 0, 1 or 2"};
    }
    // Only three one-digit texts get this far, so subtracting '0' gives the number: "2" becomes 2.
    return text[0] - '0';
}

struct JfsOutcome {
    bool succeeded = false;
    bool stopped = false;
    std::string message;
    std::uintmax_t bytes = 0;
};

// Runs the journal job, each message handed to `each` as it arrives; only the last one is kept,
// so the pieces of a journal are never held together.
JobMessage run_journal_job(DiskWorker& worker, const JobRequest& request,
                           const std::function<void(const JobMessage&)>& each)
{
    // The slots run in the thread that owns this object, the caller's, so `last` and `ended` need
    // no lock. Its destruction also drops both connections, so no late message can touch locals
    // that are gone.
    QObject receiver;
    std::optional<JobMessage> last;
    bool ended = false;
    QObject::connect(
        &worker, &DiskWorker::trigger, &receiver,
        [&](int code, const QString& text) {
            last = JobMessage{code, text.toStdString()};
            each(*last);
        },
        Qt::QueuedConnection);
    // Queued after every message of the job, since the thread emits them before it ends.
    QObject::connect(
        &worker, &QThread::finished, &receiver, [&] { ended = true; }, Qt::QueuedConnection);
    // Both connections have to exist before the job starts, or its first messages could be lost.
    worker.send(request);
    // Queued messages are delivered while run_until turns the event loop; without it `ended` would
    // never become true.
    run_until([&] { return ended; });
    if (!last) {
        throw std::runtime_error("the job ended without a message");
    }
    return *last;
}

// Streams the pieces into `out`; the job's final message decides the outcome. A piece the disk
// refuses stops the read and fails the command once the job has ended.
JfsOutcome stream_log(DiskWorker& worker, int index, ReplacingFile& out, TerminalProgress& progress,
                      const InterruptWatch& interrupt)
{
    JfsOutcome outcome;
    std::string write_failure;
    const std::string serial = worker.serial_number();
    worker.jfs_stop = false;
    const auto on_message = [&](const JobMessage& message) {
        if (message.code != STREAM_CODE) {
            return;
        }
        // A signal is noticed only when a piece arrives. The piece in hand is still written and
        // counted; the flag asks the worker to stop after it.
        if (interrupt.interrupted()) {
            worker.jfs_stop = true;
            outcome.stopped = true;
        }
        const Record piece = parse_record(message.text);
        // After the first failed write the later pieces are dropped, so the file cannot get a gap
        // in its middle.
        if (const Value* text = piece.find("log"); text != nullptr && text->is_text() && write_failure.empty()) {
            try {
                out.write(text->as_text());
                outcome.bytes += text->as_text().size();
            } catch (const std::system_error& error) {
                // The error is kept as text and not thrown here, because this code runs as a slot
                // inside Qt's event loop while the worker is still busy.
                write_failure = error.what();
                worker.jfs_stop = true;
            }
        }
        if (const Value* percent = piece.find("percent"); percent != nullptr && percent->is_text()) {
            progress.set(serial, std::stoi(percent->as_text()));
        }
    };
    const JobMessage last = run_journal_job(worker, JfsRequest{index, 0, 0, false, false}.to_request(), on_message);
    // Checked before the last message is looked at, since the job may report success for a log
    // that could not be written.
    if (!write_failure.empty()) {
        throw std::runtime_error(write_failure);
    }
    if (last.code == STREAM_CODE) {
        // A stopped read ends without a final message.
        outcome.message = "stopped before the end of the log";
        return outcome;
    }
    // An empty log counts as success, so it still produces a file. An interrupt that comes too
    // late to cut the job short ends here as well and does not spoil the result.
    outcome.succeeded = last.code == FINISHED_CODE || last.code == EMPTY_LOG_CODE;
    outcome.message = last.text;
    return outcome;
}

// Appends the whole file `source` to `out`, a chunk at a time.
void copy_file_into(const std::string& source, ReplacingFile& out)
{
    std::ifstream in(source, std::ios::binary);
    std::string chunk(COPY_CHUNK, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read is usually short, so gcount() gives the length. A file of 2.5 MiB is
        // written as 1048576, 1048576 and 524288 bytes; one of exactly 1 MiB takes a second read
        // that yields 0 bytes and meets the end.
        out.write(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    // A file that could not be opened never enters the loop and has no eof set, so it is caught
    // here along with read errors.
    if (in.bad() || !in.eof()) {
        throw std::runtime_error("cannot read " + source);
    }
}

// Lets the job save and translate the log, then copies the translated file into `out`.
JfsOutcome translate_log(DiskWorker& worker, int index, TerminalProgress& progress, ReplacingFile& out)
{
    JfsOutcome outcome;
    const std::string serial = worker.serial_number();
    const auto on_message = [&](const JobMessage& message) {
        if (message.code == STREAM_CODE) {
            try {
                progress.set(serial, std::stoi(message.text));
            } catch (const std::exception&) {
                // Not a percentage: nothing to draw.
            }
        }
    };
    // Here a message of code 0 carries a bare number and no piece of the log, so keeping every
    // message costs little, unlike in stream_log.
    const std::vector<JobMessage> messages =
        run_job(worker, JfsRequest{index, 0, 0, true, true}.to_request(), on_message);
    const JobMessage& last = final_message(messages);
    outcome.message = last.text;
    // On success the final text is the path of the translated file; the check for a regular file
    // keeps any other text from being opened as one. Code 2 does not count as success here, unlike
    // in stream_log.
    outcome.succeeded = last.code == FINISHED_CODE && std::filesystem::is_regular_file(last.text);
    if (outcome.succeeded) {
        copy_file_into(last.text, out);
        outcome.bytes = out.size();
    }
    return outcome;
}

int run_jfs(const DriveOptions& options, CliStreams& streams)
{
    if (options.positionals.empty()) {
        throw usage_error{"which drive? give its serial number or node"};
    }
    // A bad --index is refused here, before any drive is scanned.
    const int index = log_index(options);
    const bool translate = options.has("--translate");
    // --out is resolved before the DriveContext exists; the default name is resolved after it,
    // from the folder that is current by then.
    const std::optional<std::string> out_file =
        options.value("--out") ? std::optional<std::string>(from_caller_folder(*options.value("--out"))) : std::nullopt;
    DriveContext context(options);
    context.scan();
    const FoundDrive drive = context.find(options.positionals.front());
    const std::string file =
        out_file ? *out_file
                 : QDir::current()
                       .absoluteFilePath(QString::fromStdString(drive.worker->serial_number() + "-jfs.txt"))
                       .toStdString();
    // If a watch is already alive, this one joins it without clearing the count, so an earlier
    // Ctrl-C still stops a streamed read at its first piece.
    InterruptWatch interrupt;
    TerminalProgress progress(streams.err, options.quiet ? NO_TERMINAL : streams.err_terminal_fd);
    // The log goes to a new file that takes FILE's place only once the whole log is in it.
    ReplacingFile out(file);
    const JfsOutcome outcome = translate ? translate_log(*drive.worker, index, progress, out)
                                         : stream_log(*drive.worker, index, out, progress, interrupt);
    // Committing comes before any report, so success is printed only for a log that is in place.
    // An exception from either read skips this step too.
    if (outcome.succeeded) {
        out.commit();
    }
    progress.finish();
    if (options.json) {
        // A failed read names no file, as FILE was not replaced, yet "bytes" may still show how
        // much of the log had been written.
        nlohmann::ordered_json document = {{"node", drive.worker->disk_name()},
                                           {"serial", drive.worker->serial_number()},
                                           {"index", index},
                                           {"translated", translate},
                                           {"succeeded", outcome.succeeded},
                                           {"file", outcome.succeeded ? nlohmann::ordered_json(file) : nullptr},
                                           {"bytes", outcome.bytes},
                                           {"message", outcome.message}};
        streams.out << document.dump(2) << '\n';
    } else if (outcome.succeeded) {
        streams.out << terminal_text(drive.worker->serial_number() + ": " + outcome.message + " (" +
                                     std::to_string(outcome.bytes) + " bytes in " + file + ")")
                    << '\n';
    }
    if (!outcome.succeeded) {
        streams.err << "ondrel-cli jfs: " << terminal_text(drive.worker->serial_number() + ": " + outcome.message)
                    << '\n';
        return EXIT_FAILURE_STATUS;
    }
    return EXIT_OK;
}

}  // namespace

CliCommand jfs_command()
{
    return {"jfs", "read a drive's journal log into a file",
            [](const std::vector<std::string>& args, CliStreams& streams) {
                const DriveOptions options = parse_drive_options(args, {{"--translate"}, {"--index", "--out"}, 1});
                if (options.help) {
                    streams.out << usage_text << COMMON_DRIVE_OPTIONS_HELP;
                    return EXIT_OK;
                }
                return guarded_drive_command("jfs", streams, options.json, [&] { return run_jfs(options, streams); });
            }};
}

}  // namespace ondrel::cli
