// ondrel-cli info|smart|bbt|...: one information job of a drive, as the analysis runs it.
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/job_wait.h"
#include "cli/record_json_keys.h"
#include "cli/record_print.h"
#include "cli/smart_summary.h"
#include "cli/terminal_text.h"
#include "disk/analysis/record_json.h"
#include "disk/jobs/job_status.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

// A row of the table below. Its strings are literals, so copies of a row stay valid for the whole
// run.
struct InfoJob {
    const char* name;
    const char* summary;
    // The SMART summary: the overall health beside the record, SATA attributes as a list.
    bool smart_summary = false;
};

// Each row becomes a command. Its name is what the user types, the job sent to the worker and the
// "job" field of the JSON, so a new row needs a name the worker knows.
const InfoJob INFO_JOBS[] = {
    {"info", "the drive's identity, configuration and build information"},
    {"smart", "the SMART information", true},
    {"bbt", "the bad-block table"},
    {"pec", "the program/erase counts"},
    {"unecc", "the uncorrectable-ECC table"},
    {"die", "the die table"},
    {"events", "the event log"},
    {"panic", "the panic log"},
    {"vpd", "the vital product data"},
    {"ftl", "the FTL configuration"},
    {"spb", "the SPB manager information"},
    {"health", "the health check"},
};

std::string usage_of(const InfoJob& job)
{
    return std::string("Usage: ondrel-cli ") + job.name + " [--json] [--demo] [--workdir DIR] <serial-or-node>\n\n" +
           "Reads " + job.summary + " of one drive (serial number, or node such as /dev/nvme0)\n" +
           "and prints it readably, or as JSON: {\"node\", \"serial\", \"job\", \"code\", \"record\"}\n" +
           "(\"record\" is null and \"message\" says why when the job failed).\n\nOptions:\n" +
           COMMON_DRIVE_OPTIONS_HELP;
}

// The drive's own health check, run beside "smart" for its overall verdict.
SmartHealth smart_health(DiskWorker& worker, const nlohmann::ordered_json& smart_record)
{
    // A second job on the same worker: it can start because run_job returned from the first only
    // after that worker's thread had finished. A failed status, an unreadable record or a missing
    // text each leave the verdict empty and pass the reason to overall_health, so they do not fail
    // "smart" itself.
    const std::vector<JobMessage> messages = run_job(worker, JobRequest{"health", {}, {}});
    const JobMessage& answer = final_message(messages);
    if (answer.code != STATUS_OK) {
        return overall_health(smart_record, std::nullopt, answer.text);
    }
    try {
        const nlohmann::ordered_json record = record_text_to_json(answer.text);
        // value() throws on anything but an object, so other records fall back to null. Null and
        // {"health": 3} both fail is_string() below.
        const nlohmann::ordered_json health =
            record.is_object() ? record.value("health", nlohmann::ordered_json()) : nlohmann::ordered_json();
        if (health.is_string()) {
            return overall_health(smart_record, health.get<std::string>(), "");
        }
        return overall_health(smart_record, std::nullopt, "the answer has no \"health\" text");
    } catch (const std::exception& error) {
        return overall_health(smart_record, std::nullopt,
                              std::string("the answer is not a record (") + error.what() + ")");
    }
}

// The caller has already put null under "record", so adding the message completes the JSON. The
// line on stderr appears in both modes, which keeps stdout a single document.
int print_failure(const InfoJob& job, const DriveOptions& options, nlohmann::ordered_json& document,
                  const FoundDrive& drive, const std::string& message, CliStreams& streams)
{
    document["message"] = message;
    if (options.json) {
        streams.out << document.dump(2) << '\n';
    }
    streams.err << "ondrel-cli " << job.name << ": " << terminal_text(drive.worker->serial_number()) << ": "
                << terminal_text(message) << '\n';
    return EXIT_FAILURE_STATUS;
}

int run_info(const InfoJob& job, const DriveOptions& options, CliStreams& streams)
{
    if (options.positionals.empty()) {
        throw usage_error{"which drive? give its serial number or node"};
    }
    DriveContext context(options);
    context.scan();
    const FoundDrive drive = context.find(options.positionals.front());
    const std::vector<JobMessage> messages = run_job(*drive.worker, JobRequest{job.name, {}, {}});
    const JobMessage& answer = final_message(messages);
    // ordered_json keeps the order of insertion, so the keys come out as node, serial, job, code,
    // health (smart only) and record. The last two start as null to hold their places and are
    // filled in later.
    nlohmann::ordered_json document = {{"node", drive.worker->disk_name()},
                                       {"serial", drive.worker->serial_number()},
                                       {"job", job.name},
                                       {"code", answer.code}};
    if (job.smart_summary) {
        document["health"] = nullptr;
    }
    document["record"] = nullptr;
    if (answer.code != STATUS_OK) {
        return print_failure(job, options, document, drive, answer.text, streams);
    }
    nlohmann::ordered_json record;
    try {
        record = record_text_to_json(answer.text);
    } catch (const std::exception& error) {
        // A record the parser cannot read is still shown, as the drive gave it.
        record = answer.text;
        // The exit status is not changed by this: the command goes on with the raw text as a JSON
        // string.
        streams.err << "ondrel-cli " << job.name << ": the answer is not a record (" << error.what() << ")\n";
    }
    std::optional<SmartHealth> health;
    if (job.smart_summary) {
        // smart_health gets the record before with_attribute_list reshapes it; swapping these
        // lines would hand it the reshaped one.
        health = smart_health(*drive.worker, record);
        record = with_attribute_list(record);
        document["health"] = health_json(*health);
    }
    if (options.json) {
        document["record"] = record_with_json_keys(record);
        streams.out << document.dump(2) << '\n';
        return EXIT_OK;
    }
    // The serial number and node go through terminal_text here, while the JSON document holds them
    // unchanged.
    streams.out << job.name << " of " << terminal_text(drive.worker->serial_number()) << " ("
                << terminal_text(drive.worker->disk_name()) << ")\n";
    if (health) {
        streams.out << "  " << terminal_text(health_line(*health)) << '\n';
    }
    print_readable(streams.out, record, 2);
    return EXIT_OK;
}

CliCommand info_job_command(const InfoJob& job)
{
    // The row is captured by value, so the command does not depend on the caller's reference.
    // Parsing happens outside guarded_drive_command: a usage_error from it leaves this lambda
    // directly, whereas one from run_info is thrown inside the guard.
    return {job.name, job.summary, [job](const std::vector<std::string>& args, CliStreams& streams) {
                // No options of its own and one drive at most. Since --all is not offered, the
                // parser lets an empty list through and run_info refuses it.
                const DriveOptions options = parse_drive_options(args, {{}, {}, 1});
                if (options.help) {
                    streams.out << usage_of(job);
                    return EXIT_OK;
                }
                return guarded_drive_command(job.name, streams, options.json,
                                             [&] { return run_info(job, options, streams); });
            }};
}

}  // namespace

std::vector<CliCommand> info_job_commands()
{
    std::vector<CliCommand> commands;
    for (const InfoJob& job : INFO_JOBS) {
        commands.push_back(info_job_command(job));
    }
    return commands;
}

}  // namespace ondrel::cli
