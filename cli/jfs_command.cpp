// ondrel-cli jfs: a drive's journal log (a K8 drive's console log), streamed into a file.
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/interrupt.h"
#include "cli/job_wait.h"
#include "cli/terminal_progress.h"
#include "disk/record/parse.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

constexpr int STREAM_CODE = 0;
constexpr int FINISHED_CODE = 1;
constexpr int EMPTY_LOG_CODE = 2;

const char* const usage_text =
    "Usage: ondrel-cli jfs [--json] [--demo] [--workdir DIR] [--index N] [--translate]\n"
    "                      [--out FILE] <serial-or-node>\n"
    "\n"
    "Reads a drive's journal log (P4; a K8 drive answers with its console log) piece by piece.\n"
    "Without --translate the pieces are streamed into FILE as they arrive; with --translate the\n"
    "drive's job saves the log below jfs-log/, turns its hexadecimal times into decimal, and the\n"
    "translated file is copied to FILE. Ctrl-C stops the read before its next piece.\n"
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
    return text[0] - '0';
}

struct JfsOutcome {
    bool succeeded = false;
    bool stopped = false;
    std::string message;
    std::string saved_file;  // the drive's translated file, when saving
    std::uintmax_t bytes = 0;
};

// Streams the pieces into `out`; the job's final message decides the outcome.
JfsOutcome stream_log(DiskWorker& worker, int index, std::ofstream& out, TerminalProgress& progress,
                      const InterruptWatch& interrupt)
{
    JfsOutcome outcome;
    const std::string serial = worker.serial_number();
    worker.jfs_stop = false;
    const auto on_message = [&](const JobMessage& message) {
        if (message.code != STREAM_CODE) {
            return;
        }
        if (interrupt.interrupted()) {
            worker.jfs_stop = true;
            outcome.stopped = true;
        }
        const Record piece = parse_record(message.text);
        if (const Value* text = piece.find("log"); text != nullptr && text->is_text()) {
            out << text->as_text();
            outcome.bytes += text->as_text().size();
        }
        if (const Value* percent = piece.find("percent"); percent != nullptr && percent->is_text()) {
            progress.set(serial, std::stoi(percent->as_text()));
        }
    };
    const std::vector<JobMessage> messages = run_job(worker, JobRequest{"jfs", {index, 0, 0, false, false}, {}}, on_message);
    const JobMessage& last = final_message(messages);
    if (last.code == STREAM_CODE) {
        // A stopped read ends without a final message.
        outcome.message = "stopped before the end of the log";
        return outcome;
    }
    outcome.succeeded = last.code == FINISHED_CODE || last.code == EMPTY_LOG_CODE;
    outcome.message = last.text;
    return outcome;
}

// Lets the job save and translate the log, then copies the translated file.
JfsOutcome translate_log(DiskWorker& worker, int index, TerminalProgress& progress)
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
    const std::vector<JobMessage> messages = run_job(worker, JobRequest{"jfs", {index, 0, 0, true, true}, {}}, on_message);
    const JobMessage& last = final_message(messages);
    outcome.message = last.text;
    outcome.succeeded = last.code == FINISHED_CODE && std::filesystem::is_regular_file(last.text);
    if (outcome.succeeded) {
        outcome.saved_file = last.text;
    }
    return outcome;
}

int run_jfs(const DriveOptions& options, CliStreams& streams)
{
    if (options.positionals.empty()) {
        throw usage_error{"which drive? give its serial number or node"};
    }
    const int index = log_index(options);
    const bool translate = options.has("--translate");
    // The output is named against the folder the command started in.
    const std::string out_file =
        QDir::current().absoluteFilePath(QString::fromStdString(options.value("--out").value_or(""))).toStdString();
    DriveContext context(options);
    context.scan();
    const FoundDrive drive = context.find(options.positionals.front());
    const std::string file =
        options.value("--out") ? out_file : QDir::current().absoluteFilePath(QString::fromStdString(drive.worker->serial_number() + "-jfs.txt")).toStdString();
    InterruptWatch interrupt;
    TerminalProgress progress(streams.out, streams.out_is_terminal && !options.json);
    JfsOutcome outcome;
    if (translate) {
        outcome = translate_log(*drive.worker, index, progress);
        if (outcome.succeeded) {
            std::filesystem::copy_file(outcome.saved_file, file, std::filesystem::copy_options::overwrite_existing);
            outcome.bytes = std::filesystem::file_size(file);
        }
    } else {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write " + file);
        }
        outcome = stream_log(*drive.worker, index, out, progress, interrupt);
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + file);
        }
    }
    if (options.json) {
        nlohmann::ordered_json document = {{"node", drive.worker->disk_name()},
                                           {"serial", drive.worker->serial_number()},
                                           {"index", index},
                                           {"translated", translate},
                                           {"succeeded", outcome.succeeded},
                                           {"file", outcome.succeeded || outcome.bytes > 0 ? nlohmann::ordered_json(file) : nullptr},
                                           {"bytes", outcome.bytes},
                                           {"message", outcome.message}};
        streams.out << document.dump(2) << '\n';
    } else if (outcome.succeeded) {
        progress.message(streams.out, drive.worker->serial_number() + ": " + outcome.message + " (" +
                                          std::to_string(outcome.bytes) + " bytes in " + file + ")");
    }
    if (!outcome.succeeded) {
        streams.err << "ondrel-cli jfs: " << drive.worker->serial_number() << ": " << outcome.message << '\n';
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
                return guarded_drive_command("jfs", streams, [&] { return run_jfs(options, streams); });
            }};
}

}  // namespace ondrel::cli
