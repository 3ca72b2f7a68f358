// ondrel-cli upgrade: the upgrade of the window's Upgrade tab, drive by drive: the same package
// discovery and selection, messages, procedures and records in "temp".
#include "cli/caller_path.h"
#include "cli/cli_commands.h"
#include "cli/drive_context.h"
#include "cli/interrupt.h"
#include "cli/job_wait.h"
#include "cli/terminal_progress.h"
#include "cli/terminal_text.h"
#include "workflow/config_ini.h"
#include "workflow/upgrade_flow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::cli {

namespace {

const char* const usage_text =
    "Usage: ondrel-cli upgrade [--json] [--demo] [--workdir DIR] [--package FILE] [--yes]\n"
    "                          <serial-or-node> | --all\n"
    "\n"
    "Upgrades drives as the window's Upgrade tab does: the packages below fwb/ are opened with\n"
    "the package key, the one entry that fits each drive is chosen, and the download runs with\n"
    "the drive's restarts. An upgrade whose package is not compatible erases the drive's data:\n"
    "it is asked for on the terminal, and refused without a terminal, unless --yes is given.\n"
    "An upgrade that needs a computer restart says so and leaves its record in temp/; run the\n"
    "same command after the restart to write the product version. Ctrl-C (or SIGTERM, SIGHUP,\n"
    "SIGQUIT) starts no further upgrade; a firmware download in progress is always finished\n"
    "first, and the command then ends with exit status 1 when an upgrade was left undone.\n"
    "Exit status: 0 every upgrade done, 1 a drive was not upgraded, 2 a usage error, 3 every\n"
    "upgrade done and the computer must be restarted to complete one (\"restart_required\").\n"
    "Warnings and errors of the preparation (a package left out and why) go to stderr.\n"
    "\n"
    "Options:\n"
    "  --all            upgrade every drive of the scan (the system disk only when\n"
    "                   config/config.ini holds 1, as in the window)\n"
    "  --package FILE   use only this package, a .fwb file below the working folder's fwb/\n"
    "                   (FILE is named from the current folder, as every path argument)\n"
    "  --yes            accept upgrades that erase the drive's data\n";

// One drive's way through the command. The handlers set by watch fill in prepared, ended,
// succeeded and the lists, while run_upgrade sets started and data_loss_accepted sets refused. The
// handlers keep a reference to this object, so it must not move while its flow lives.
struct DriveUpgrade {
    FoundDrive drive;
    std::unique_ptr<UpgradeFlow> flow;
    bool prepared = false;
    bool started = false;
    bool ended = false;
    bool succeeded = false;
    // Why the data-loss upgrade did not go ahead; empty for a drive that was not started for
    // another reason.
    std::string refused;
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    nlohmann::ordered_json node_changes = nlohmann::ordered_json::array();
    std::set<std::string> notes_told;  // a note repeated for each package entry is told once
    // What the job's messages say, held until its records are durable (the job ended): true for
    // a result (stdout), false for a warning or error (stderr).
    std::vector<std::pair<bool, std::string>> held;
};

// With --all a system disk that is not offered is passed over silently; named on its own it is an
// error. The result can be empty only with --all.
std::vector<FoundDrive> chosen_drives(const DriveOptions& options, const DriveContext& context)
{
    const bool system_offered = offers_system_disk(read_config_ini());
    // The options were checked before the scan: a drive or --all, not both.
    if (options.has("--all")) {
        std::vector<FoundDrive> drives;
        for (const FoundDrive& drive : context.all()) {
            if (drive.group != "system" || system_offered) {
                drives.push_back(drive);
            }
        }
        return drives;
    }
    const FoundDrive drive = context.find(options.positionals.front());
    if (drive.group == "system" && !system_offered) {
        throw std::runtime_error(drive.worker->serial_number() +
                                 " is a system disk: it is offered for upgrade only when config/config.ini holds 1");
    }
    return {drive};
}

// The packages of fwb/, or only the one of --package (named against the caller's folder).
SharedPackages packages(const std::optional<std::string>& wanted, const std::string& wanted_path, DriveContext& context)
{
    // Discovery runs over all packages even when one is named, because the reason for refusing
    // that one comes from its result.
    SharedPackages found = discover_packages([&context](const QString& line) { context.log(line); });
    if (!wanted) {
        return found;
    }
    std::error_code error;
    // The path is brought to its canonical form to be compared with the paths discovery reports; a
    // "fwb/../fwb/a.fwb" would not match as typed. On failure the error code is set and the name
    // is rejected below.
    const std::string full_path = std::filesystem::weakly_canonical(wanted_path, error).string();
    // Looked through first, so that a package that was found but left out is answered with its own
    // reason instead of the general message.
    for (const RefusedPackage& refused : found->refused) {
        if (!error && refused.path == full_path) {
            throw std::runtime_error("the package " + *wanted + " was left out: " + refused.reason);
        }
    }
    if (error || !found->packages.contains(full_path)) {
        throw std::runtime_error("the package " + *wanted +
                                 " is not one of the usable packages below fwb/ (see the main log for why)");
    }
    // Only the chosen entry is carried over. The refusals are not, so run_upgrade prints no lines
    // about other packages when --package is given.
    auto only = std::make_shared<FoundPackages>();
    only->packages[full_path] = found->packages.at(full_path);
    return only;
}

// The lines a message's body has, each told on a line of its own, but for those already told on
// stderr (`told`: the packages left out).
std::vector<std::string> lines_to_tell(const std::string& body, const std::set<std::string>& told)
{
    // Whole lines are compared, so a line that differs in any way is told again. An empty body
    // gives no lines at all.
    std::vector<std::string> lines;
    std::istringstream text(body);
    for (std::string line; std::getline(text, line);) {
        if (told.count(line) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Connects the handlers that turn a flow's signals into output and state. It has to run before
// prepare(), or what is signalled early would be lost. The upgrade, progress, streams and left_out
// are held by reference and must outlive the flow; the serial number and json are copied.
void watch(DriveUpgrade& upgrade, TerminalProgress& progress, CliStreams& streams, bool json,
           const std::set<std::string>& left_out)
{
    UpgradeFlow& flow = *upgrade.flow;
    const std::string serial = upgrade.drive.worker->serial_number();
    QObject::connect(&flow, &UpgradeFlow::prepared, [&upgrade] { upgrade.prepared = true; });
    QObject::connect(
        &flow, &UpgradeFlow::message,
        [&upgrade, &progress, &streams, serial, json, &left_out](const QString& header, const QString& body) {
            // Recorded ahead of the filters below, so the JSON document holds every message,
            // repeats included.
            upgrade.messages.push_back({{"header", header.toStdString()}, {"body", body.toStdString()}});
            if (json) {
                return;
            }
            // Results go to stdout; warnings, notes and errors to stderr, each once: an error is often
            // noted in the log in the same words first.
            const bool result = header == QLatin1String("info");
            // The key has no serial number in front, in the form the noted handler also stores, so
            // whichever of the two comes first silences the other. Results are not filtered.
            const std::string text = header.toUpper().toStdString() + ": " + body.toStdString();
            if (!result && !upgrade.notes_told.insert(text).second) {
                return;
            }
            // The header stands before the first line told and later lines carry the serial number
            // alone: an "info" body of two lines gives "S: INFO: one" and then "S: two".
            std::string prefix = serial + ": " + header.toUpper().toStdString() + ": ";
            for (const std::string& line : lines_to_tell(body.toStdString(), left_out)) {
                // Messages of the preparation, and those that come after the end, are told at
                // once; only those of a running job wait for the ended handler.
                if (upgrade.started && !upgrade.ended) {
                    upgrade.held.emplace_back(result, terminal_text(prefix + line));
                } else {
                    progress.message(result ? streams.out : streams.err, terminal_text(prefix + line));
                }
                prefix = serial + ": ";
            }
        });
    QObject::connect(&flow, &UpgradeFlow::progress_changed,
                     [&progress, serial](int percent) { progress.set(serial, percent); });
    // Only the start value moves the row; the other two arguments are not used.
    QObject::connect(&flow, &UpgradeFlow::blocking,
                     [&progress, serial](int start, int, int) { progress.set(serial, start); });
    // Not tied to json: these lines go to stderr in either mode and leave the document on stdout
    // intact.
    QObject::connect(&flow, &UpgradeFlow::noted, [&upgrade, &progress, &streams, serial](const QString& line) {
        if (upgrade.notes_told.insert(line.toStdString()).second) {
            progress.message(streams.err, terminal_text(serial + ": " + line.toStdString()));
        }
    });
    QObject::connect(&flow, &UpgradeFlow::drive_moved,
                     [&upgrade, &progress, &streams, serial, json](const QString& from, const QString& to) {
                         // The change of node is always kept for the document, and told on stderr
                         // only when there is no document to carry it.
                         upgrade.node_changes.push_back({{"from", from.toStdString()}, {"to", to.toStdString()}});
                         if (!json) {
                             progress.message(streams.err, terminal_text(serial + ": " + from.toStdString() +
                                                                         " is now " + to.toStdString()));
                         }
                     });
    // The job ends once its log is flushed: only then are its results told, a failure to write the
    // log before them.
    QObject::connect(&flow, &UpgradeFlow::ended, [&upgrade, &progress, &streams](bool succeeded) {
        upgrade.ended = true;
        upgrade.succeeded = succeeded;
        // Brings the stderr lines to the front and keeps the order within both groups: a result A,
        // an error B and a result C are told as B, A, C.
        std::stable_partition(upgrade.held.begin(), upgrade.held.end(), [](const auto& line) { return !line.first; });
        // The exchange leaves held empty, so no line can be told twice.
        for (const auto& [result, line] : std::exchange(upgrade.held, {})) {
            progress.message(result ? streams.out : streams.err, line);
        }
    });
}

// Whether an upgrade that erases the drive's data may go ahead.
bool data_loss_accepted(DriveUpgrade& upgrade, const DriveOptions& options, CliStreams& streams)
{
    if (options.has("--yes")) {
        return true;
    }
    const std::string serial = upgrade.drive.worker->serial_number();
    // Without someone to answer, the upgrade is refused instead of waiting for input. The reason
    // is kept for the JSON result as well.
    if (streams.in == nullptr || !streams.in_is_terminal) {
        upgrade.refused = "the upgrade erases the drive's data; run again with --yes to accept that";
        streams.err << terminal_text(serial + ": not upgraded: " + upgrade.refused) << '\n';
        return false;
    }
    // The question goes to stderr, so stdout still holds nothing but results or the document.
    streams.err << serial << ": this upgrade ERASES ALL DATA on the drive. Continue? [y/N] " << std::flush;
    std::string answer;
    std::getline(*streams.in, answer);
    // Only these exact spellings accept. An empty line, or the end of the input, which leaves
    // answer empty, declines.
    if (answer == "y" || answer == "Y" || answer == "yes") {
        return true;
    }
    upgrade.refused = "the data-loss upgrade was declined";
    streams.err << serial << ": skipped: " << upgrade.refused << '\n';
    return false;
}

// Built after the waiting is over, when the flags no longer change. "refused" and "log_error" are
// present only when there is something to tell, so a script has to test for them.
nlohmann::ordered_json result_json(const DriveUpgrade& upgrade)
{
    nlohmann::ordered_json json = {{"node", upgrade.drive.worker->disk_name()},
                                   {"serial", upgrade.drive.worker->serial_number()},
                                   {"group", upgrade.drive.group},
                                   {"current_product_version", upgrade.flow->current_product_version()},
                                   {"upgrade_product_version", upgrade.flow->upgrade_product_version()},
                                   {"started", upgrade.started},
                                   {"succeeded", upgrade.succeeded},
                                   {"restart_required", upgrade.succeeded && upgrade.flow->restart_required()},
                                   {"messages", upgrade.messages},
                                   {"node_changes", upgrade.node_changes}};
    if (!upgrade.refused.empty()) {
        json["refused"] = upgrade.refused;
    }
    if (const QString& failure = upgrade.flow->log_write_failure(); !failure.isEmpty()) {
        json["log_error"] = failure.toStdString();
    }
    return json;
}

// Tells of the first signal and, once, of the ones after it; answers the signals told of.
int tell_about_signals(const InterruptWatch& interrupt, int told, bool any_started, TerminalProgress& progress,
                       CliStreams& streams)
{
    const int received = interrupt.signals_received();
    // Called on every round of the wait, so it must stay silent until the count has grown since
    // the last call.
    if (received == told) {
        return told;
    }
    // With nothing started there is no download to wait for, so neither of the messages below
    // would be true.
    if (told == 0 && !any_started) {
        progress.message(streams.err, std::string("Interrupted (") + signal_name(interrupt.last_signal()) +
                                          ") before any upgrade started: none starts");
        return received;
    }
    if (told == 0) {
        progress.message(streams.err,
                         std::string("Interrupted: the firmware downloads in progress are finished first (") +
                             signal_name(interrupt.last_signal()) + "); no further upgrade starts");
    }
    // Needs a second signal and is told once. Counts of 1, 2 and 3 on successive calls give the
    // first message, this one and then nothing; a jump from 0 to 2 gives both in a single call.
    if (received > 1 && told < 2) {
        progress.message(streams.err,
                         "A firmware download is being finished and is not stopped: breaking it off "
                         "could leave the drive without working firmware. The command ends when it is done.");
    }
    return received;
}

// Runs in fixed phases: find the drives, find the packages, prepare every drive, start the
// upgrades one after another, wait for those started, then report. Errors thrown by chosen_drives
// and packages come before any flow exists, so no upgrade has started when they leave this
// function.
int run_upgrade(const DriveOptions& options, CliStreams& streams)
{
    const std::optional<std::string> wanted_package = options.value("--package");
    const std::string wanted_path = wanted_package ? from_caller_folder(*wanted_package) : std::string();
    DriveContext context(options);
    context.scan();
    const std::vector<FoundDrive> drives = chosen_drives(options, context);
    if (drives.empty()) {
        streams.err << "ondrel-cli upgrade: no drive of the maker to upgrade\n";
        return EXIT_FAILURE_STATUS;
    }
    const SharedPackages files = packages(wanted_package, wanted_path, context);
    // Serves twice: here it drops repeated refusals, and in watch it keeps the flows' messages
    // from telling them again for each drive. That works only while the wording built below equals
    // the line in a message body.
    std::set<std::string> left_out;  // why a package was left out, told on stderr whatever is upgraded
    for (const RefusedPackage& refused : files->refused) {
        const std::string line = refused.path + " was left out: " + refused.reason;
        if (left_out.insert(line).second) {
            streams.err << terminal_text(line) << '\n';
        }
    }
    // A signal does not break off the preparation: that wait looks at prepared alone, and the
    // watch is first asked in the loop that starts the upgrades.
    InterruptWatch interrupt;
    TerminalProgress progress(streams.err, options.quiet ? NO_TERMINAL : streams.err_terminal_fd);
    // Declared after left_out and progress, so the flows are destroyed before what their handlers
    // refer to. The pointers keep each DriveUpgrade at its address while the vector grows.
    std::vector<std::unique_ptr<DriveUpgrade>> upgrades;
    for (const FoundDrive& drive : drives) {
        auto upgrade = std::make_unique<DriveUpgrade>();
        upgrade->drive = drive;
        upgrade->flow = std::make_unique<UpgradeFlow>(drive.worker, files, context.main_log().text());
        watch(*upgrade, progress, streams, options.json, left_out);
        upgrade->flow->prepare();
        upgrades.push_back(std::move(upgrade));
    }
    // Every drive is prepared before the first one starts, so ready() and loses_data() are asked
    // only of flows that have finished preparing.
    run_until([&] {
        for (const auto& upgrade : upgrades) {
            if (!upgrade->prepared) {
                return false;
            }
        }
        return true;
    });
    for (auto& upgrade : upgrades) {
        // Ends the starting, not what has been started: the drives left over keep started false
        // and are reported as interrupted below.
        if (interrupt.interrupted()) {
            break;
        }
        // A drive that is not ready has no refusal text, which is how the report at the end knows
        // that it still has to mention it.
        if (!upgrade->flow->ready()) {
            continue;
        }
        if (upgrade->flow->loses_data()) {
            progress.clear();  // the question, or the refusal, on a line of its own
            if (!data_loss_accepted(*upgrade, options, streams)) {
                continue;
            }
        }
        // Set before the call, so that messages raised inside upgrade() are already held back and
        // the wait below counts this drive.
        upgrade->started = true;
        upgrade->flow->upgrade();
    }
    int signals_told = 0;
    // Can be worked out once, as nothing starts after the loop above.
    const bool any_started =
        std::any_of(upgrades.begin(), upgrades.end(), [](const auto& upgrade) { return upgrade->started; });
    // An interrupt is only told of here and does not shorten the wait. Drives that never started
    // are not waited for; with none started the wait is over on its first check, after any signal
    // has been told.
    run_until([&] {
        signals_told = tell_about_signals(interrupt, signals_told, any_started, progress, streams);
        for (const auto& upgrade : upgrades) {
            if (upgrade->started && !upgrade->ended) {
                return false;
            }
        }
        return true;
    });
    progress.finish();
    // A refused, skipped or interrupted drive has succeeded false and so makes the whole command
    // fail, even though nothing went wrong on the drive itself.
    bool all_succeeded = true;
    bool restart_required = false;
    nlohmann::ordered_json document = {{"upgrades", nlohmann::ordered_json::array()}};
    for (const auto& upgrade : upgrades) {
        // A log that could not be written is passed to the context and appears in the drive's JSON
        // result, but does not change succeeded.
        if (const QString& failure = upgrade->flow->log_write_failure(); !failure.isEmpty()) {
            context.add_record_failure("the upgrade log of " + upgrade->drive.worker->serial_number() +
                                       " could not be written: " + failure.toStdString());
        }
        all_succeeded = all_succeeded && upgrade->succeeded;
        restart_required = restart_required || (upgrade->succeeded && upgrade->flow->restart_required());
        document["upgrades"].push_back(result_json(*upgrade));
        // Refused drives are left out here because data_loss_accepted has already told of them; in
        // JSON mode the document speaks for the rest.
        if (!options.json && !upgrade->started && upgrade->refused.empty()) {
            streams.err << upgrade->drive.worker->serial_number() << ": not upgraded"
                        << (interrupt.interrupted() ? " (interrupted)" : "") << '\n';
        }
    }
    if (options.json) {
        streams.out << document.dump(2) << '\n';
    }
    // Failure comes before the restart: when one drive failed and another waits for a restart, the
    // exit status is the failure, and only "restart_required" in the document shows the other.
    if (!all_succeeded) {
        return EXIT_FAILURE_STATUS;
    }
    return restart_required ? EXIT_RESTART_REQUIRED : EXIT_OK;
}

}  // namespace

// The help is answered before any drive is scanned. run_upgrade does not catch the errors thrown
// on its way, so they reach guarded_drive_command, which is also told whether the output is JSON.
CliCommand upgrade_command()
{
    return {"upgrade", "upgrade drives from the packages below fwb/, as the window does",
            [](const std::vector<std::string>& args, CliStreams& streams) {
                const DriveOptions options = parse_drive_options(args, {{"--all", "--yes"}, {"--package"}, 1});
                if (options.help) {
                    streams.out << usage_text << COMMON_DRIVE_OPTIONS_HELP;
                    return EXIT_OK;
                }
                return guarded_drive_command("upgrade", streams, options.json,
                                             [&] { return run_upgrade(options, streams); });
            }};
}

}  // namespace ondrel::cli
