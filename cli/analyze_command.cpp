// ondrel-cli analyze: the analysis of the window's Analysis tab (the eleven information jobs and
// the journal), sealed into the same archive at the same path.
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/interrupt.h"
#include "cli/job_wait.h"
#include "cli/terminal_progress.h"
#include "workflow/analysis_run.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

const char* const usage_text =
    "Usage: ondrel-cli analyze [--json] [--demo] [--workdir DIR] <serial-or-node> | --all\n"
    "\n"
    "Analyses drives as the window's Analysis tab does: the eleven information jobs and the\n"
    "journal, sealed into analyze/VDA-<date>/<serial>.vda below the working folder, the analysis\n"
    "log into log/. --all analyses every drive of the scan at once. A progress bar per drive is\n"
    "drawn on stderr when it is a terminal (not with --quiet). An analysis succeeds when every\n"
    "one of its answers came in; a job the drive's line or mode does not offer is no failure.\n"
    "Otherwise it says how many answers failed, keeps the archive and the command ends with\n"
    "exit status 1. Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT) stops every analysis once its current\n"
    "job has answered (no archive is written for a stopped analysis; exit status 1).\n"
    "\n"
    "Options:\n"
    "  --all            analyse every drive of the scan\n";

// The signal handlers made in watch() hold references to this object, so its address must not
// change. That is why run_analyze keeps each one behind a unique_ptr: the vector may grow without
// moving the object itself.
struct DriveAnalysis {
    FoundDrive drive;
    std::unique_ptr<AnalysisRun> run;
    // Set by the ended signal alone; if it is still false after the wait, run_analyze takes the
    // run for one that was never started.
    bool ended = false;
    bool succeeded = false;
    std::string error;
};

// Used twice: by the ended handler in watch(), for the archive path, and by run_analyze, for the
// final document. Only answers that are objects with an "error" key enter "jobs", so a run without
// failed answers yields an empty object there.
nlohmann::ordered_json result_json(const DriveAnalysis& analysis)
{
    nlohmann::ordered_json jobs = nlohmann::ordered_json::object();
    for (auto entry = analysis.run->answers().begin(); entry != analysis.run->answers().end(); ++entry) {
        if (entry.value().is_object() && entry.value().contains("error")) {
            jobs[entry.key()] = entry.value()["error"];
        }
    }
    nlohmann::ordered_json json = {{"node", analysis.drive.worker->disk_name()},
                                   {"serial", analysis.drive.worker->serial_number()},
                                   {"succeeded", analysis.succeeded},
                                   {"archive", nullptr},
                                   {"jobs", jobs}};
    // Without an archive the "archive" key stays null rather than going missing. The path is
    // completed against the current folder, so this must run while the DriveContext lives, since
    // its destructor changes back to the start folder.
    if (!analysis.run->archive_file().empty()) {
        json["archive"] = QDir::current()
                              .absoluteFilePath(QString::fromStdString(analysis.run->archive_file().string()))
                              .toStdString();
    }
    if (!analysis.error.empty()) {
        json["error"] = analysis.error;
    }
    return json;
}

// With --all the result may be empty, which run_analyze reports itself. The other form never
// returns an empty list, because find() throws drive_not_found when nothing matches.
std::vector<FoundDrive> chosen_drives(const DriveOptions& options, const DriveContext& context)
{
    // The options were checked before the scan: a drive or --all, not both.
    if (options.has("--all")) {
        return context.all();
    }
    return {context.find(options.positionals.front())};
}

// Must be called before the run starts, or early signals are lost. The handlers capture the
// analysis, the progress display and the streams by reference, so those must outlive the run;
// serial and json are copied because they end with this call.
void watch(DriveAnalysis& analysis, TerminalProgress& progress, CliStreams& streams, bool json)
{
    AnalysisRun& run = *analysis.run;
    const std::string serial = analysis.drive.worker->serial_number();
    QObject::connect(&run, &AnalysisRun::progress_changed,
                     [&progress, serial](int percent) { progress.set(serial, percent); });
    QObject::connect(&run, &AnalysisRun::failed,
                     [&analysis](const QString& text) { analysis.error = text.toStdString(); });
    QObject::connect(&run, &AnalysisRun::archive_failed,
                     [&analysis](const QString& text) { analysis.error = text.toStdString(); });
    // An archive alone is not success. With failed_answers() at 2, succeeded stays false and the
    // error begins "2 of", while the archive path still reaches the result.
    QObject::connect(&run, &AnalysisRun::archive_written, [&analysis] {
        // The archive keeps whatever came in; the analysis succeeded only when every job answered.
        const int failed = analysis.run->failed_answers();
        analysis.succeeded = failed == 0;
        if (failed != 0) {
            analysis.error =
                std::to_string(failed) + " of " + std::to_string(AnalysisRun::answer_count()) + " answers failed";
        }
    });
    // Reads the outcome that the handlers above have stored, so it counts on their signals coming
    // before this one. With json it prints nothing, which keeps stdout to the single document
    // written at the end.
    QObject::connect(&run, &AnalysisRun::ended, [&analysis, &progress, &streams, serial, json] {
        analysis.ended = true;
        if (json) {
            return;
        }
        // May be null when no archive was written, and get<std::string>() would throw on that. The
        // success branch may call it because succeeded is set only once archive_written has come;
        // the failure path tests is_string() first.
        const nlohmann::ordered_json archive = result_json(analysis)["archive"];
        std::string line = analysis.succeeded ? serial + ": analysed, archive " + archive.get<std::string>()
                                              : serial + ": analysis failed: " + analysis.error;
        if (!analysis.succeeded && archive.is_string()) {
            line += " (archive kept: " + archive.get<std::string>() + ")";
        }
        progress.message(analysis.succeeded ? streams.out : streams.err, line);
    });
}

// The context comes first because it enters the working folder and installs the platform. Being
// declared first it is also destroyed last, so the copies of the worker pointers in drives and
// analyses are gone before its destructor lets the drives go and finishes the platform.
int run_analyze(const DriveOptions& options, CliStreams& streams)
{
    DriveContext context(options);
    context.scan();
    const std::vector<FoundDrive> drives = chosen_drives(options, context);
    if (drives.empty()) {
        streams.err << "ondrel-cli analyze: no drive of the maker found\n";
        return EXIT_FAILURE_STATUS;
    }
    InterruptWatch interrupt;
    // Declared before the analyses, so it is still there for the handlers that refer to it until
    // the last run is destroyed.
    TerminalProgress progress(streams.err, options.quiet ? NO_TERMINAL : streams.err_terminal_fd);
    std::vector<std::unique_ptr<DriveAnalysis>> analyses;
    for (const FoundDrive& drive : drives) {
        auto analysis = std::make_unique<DriveAnalysis>();
        analysis->drive = drive;
        analysis->run = std::make_unique<AnalysisRun>(drive.worker, context.main_log().text());
        watch(*analysis, progress, streams, options.json);
        analyses.push_back(std::move(analysis));
    }
    // The runs overlap: start() is called on each in turn and the waiting happens below. An
    // interrupt seen here leaves the remaining runs unstarted, with ended still false.
    for (auto& analysis : analyses) {
        if (interrupt.interrupted()) {
            break;
        }
        analysis->run->start();
    }
    bool cancelled = false;
    // The condition is checked repeatedly, so the cancelled flag makes sure that the message and
    // the cancel() calls happen once. After a cancel the wait goes on until no run is running,
    // which lets each current job answer.
    run_until([&] {
        if (interrupt.interrupted() && !cancelled) {
            cancelled = true;
            progress.message(streams.err, "Interrupted: stopping each analysis after its current job");
            for (const auto& analysis : analyses) {
                analysis->run->cancel();
            }
        }
        for (const auto& analysis : analyses) {
            if (analysis->run->is_running()) {
                return false;
            }
        }
        return true;
    });
    bool all_succeeded = true;
    progress.finish();
    nlohmann::ordered_json document = {{"analyses", nlohmann::ordered_json::array()}};
    for (const auto& analysis : analyses) {
        // A lost log does not change this drive's result. The context hands the failure on when it
        // is destroyed, and guarded_drive_command then turns an exit status of 0 into 1.
        if (const QString& failure = analysis->run->log_write_failure(); !failure.isEmpty()) {
            context.add_record_failure("the analysis log of " + analysis->drive.worker->serial_number() +
                                       " could not be written: " + failure.toStdString());
        }
        // Has to come before result_json below, which copies the error into the document.
        if (!analysis->ended) {
            analysis->error = "not started: interrupted";
        }
        all_succeeded = all_succeeded && analysis->succeeded;
        document["analyses"].push_back(result_json(*analysis));
    }
    if (options.json) {
        streams.out << document.dump(2) << '\n';
    }
    if (interrupt.interrupted()) {
        streams.err << "ondrel-cli analyze: interrupted\n";
    }
    // One drive without success is enough for exit status 1, even when the others were analysed.
    return all_succeeded ? EXIT_OK : EXIT_FAILURE_STATUS;
}

}  // namespace

CliCommand analyze_command()
{
    return {"analyze", "analyse drives into sealed archives, as the window does",
            [](const std::vector<std::string>& args, CliStreams& streams) {
                const DriveOptions options = parse_drive_options(args, {{"--all"}, {}, 1});
                if (options.help) {
                    streams.out << usage_text << COMMON_DRIVE_OPTIONS_HELP;
                    // Help is answered before any DriveContext exists, so it needs no working
                    // folder, lock or scan.
                    return EXIT_OK;
                }
                return guarded_drive_command("analyze", streams, options.json,
                                             [&] { return run_analyze(options, streams); });
            }};
}

}  // namespace ondrel::cli
