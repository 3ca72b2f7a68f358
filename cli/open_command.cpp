// ondrel-cli open: shows what an analysis archive (.vda) or a diagnostic log (.DEBUG) holds.
#include "cli/cli_commands.h"
#include "cli/key_choice.h"

#include "demo/demo_keys.h"
#include "utils/disk_cipher.h"
#include "utils/keys.h"
#include "utils/sealed_log_reader.h"
#include "workflow/sealed_file_reader.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace ondrel::cli {

namespace {

const char* const usage_text =
    "Usage: ondrel-cli open [--raw] [--json] [--key-file FILE | --workdir DIR | --demo] FILE\n"
    "\n"
    "Opens a sealed analysis archive (.vda) or diagnostic log (.DEBUG) with the log and archive key\n"
    "and prints it: an archive as JSON in which every answer's record text is also given parsed\n"
    "(\"parsed\"), a log as its plain lines.\n"
    "\n"
    "  --raw            print the opened text unchanged (the sealed JSON, padding included)\n"
    "  --json, -j       print a log as JSON too: {\"text\": ..., \"torn\": false}\n"
    "  --key-file FILE  read the keys from FILE instead of config/keys.json\n"
    "  --workdir DIR    read the keys from DIR/config/keys.json (FILE is still named from the\n"
    "                   current folder)\n"
    "  --demo           use the demo keys of the emulated drive bay (files of ondrel-demo)\n"
    "\n"
    "Exit status: 0 opened, 1 the file or the key cannot be read or opened, 2 a usage error.\n";

struct OpenOptions {
    bool raw = false;
    bool json = false;
    bool help = false;
    KeyChoice keys;
    std::filesystem::path file;
};

// Walks every argument even after --help, so an unknown option or two conflicting key options
// still fail then; only a missing file is forgiven.
OpenOptions parse_options(const std::vector<std::string>& args)
{
    OpenOptions options;
    bool have_file = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--json" || arg == "-j") {
            options.json = true;
        } else if (options.keys.take(args, index)) {
            // take() has already moved index onto the option's value, so the name of a key file is
            // not mistaken for the file to open.
            continue;
        } else if (arg.size() > 1 && arg.front() == '-') {
            // A lone "-" does not get here, as its size is 1; it is treated as a file name.
            throw usage_error{"unknown option '" + arg + "'"};
        } else if (have_file) {
            throw usage_error{"only one file can be opened at a time"};
        } else {
            options.file = arg;
            have_file = true;
        }
    }
    if (!options.help && !have_file) {
        throw usage_error{"no file given"};
    }
    options.keys.check_one();
    return options;
}

// A failure that ends the command with exit status 1.
struct open_failure {
    std::string message;
};

// Errors collected while loading matter only when the key is missing: they are then listed one per
// line under the message. With the key present they are ignored and the command goes on.
AesKey256 archive_key(const std::filesystem::path& key_file)
{
    KeysConfig config = load_keys(key_file);
    if (!config.keys.vda_key) {
        std::string message = "the key \"vda_key\" is not available from " + key_file.string();
        for (const std::string& error : config.errors) {
            message += "\n  " + error;
        }
        throw open_failure{message};
    }
    return *config.keys.vda_key;
}

// The archive is written out as it is serialised: a journal of hundreds of MiB is not copied into
// a text first.
void print_archive(nlohmann::ordered_json archive, const OpenOptions&, CliStreams& streams)
{
    // The call finishes before the loop body first runs, so the archive is complete by the first
    // note. An answer that is not a record text costs only a note, not the exit status.
    for (const UnparsedAnswer& answer : add_parsed_answers(archive)) {
        streams.err << "note: the answer of \"" << answer.key << "\" is not a record text (" << answer.reason << ")\n";
    }
    using Serializer = nlohmann::detail::serializer<nlohmann::ordered_json>;
    // These classes belong to nlohmann's detail namespace, not to its public interface, so a
    // library update may change them. The replace handler puts U+FFFD in place of invalid UTF-8;
    // the strict default would throw with part of the archive already written.
    Serializer serializer(nlohmann::detail::output_adapter<char>(streams.out), ' ',
                          nlohmann::ordered_json::error_handler_t::replace);
    // Gives the layout of dump(2): true turns indenting on, false leaves non-ASCII characters as
    // they are, and 2 is the indent step.
    serializer.dump(archive, true, false, 2);
    streams.out << '\n';
}

void print_log(const OpenedLog& log, const OpenOptions& options, CliStreams& streams)
{
    const std::string& text = log.text;
    // Said on the error stream so that the output holds nothing but the log; with --json the
    // "torn" field repeats it.
    if (log.torn) {
        streams.err << "note: " << options.file.string()
                    << " ends torn (a write was cut off); showing its complete lines\n";
    }
    if (options.json) {
        nlohmann::ordered_json shown = nlohmann::ordered_json::object();
        shown["text"] = text;
        shown["torn"] = log.torn;
        // Bytes that are not valid UTF-8 become U+FFFD here, so the JSON text can differ from the
        // log, while the plain output below passes them on unchanged.
        streams.out << shown.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return;
    }
    streams.out << text;
    // Ends an unfinished last line, but adds nothing to an empty log, which prints as nothing at
    // all.
    if (!text.empty() && text.back() != '\n') {
        streams.out << '\n';
    }
}

// What is printed, --raw included, has been opened and checked whole first.
int open_file(const OpenOptions& options, CliStreams& streams)
{
    // With --demo neither keys_file() nor archive_key() is called, so no keys file has to exist.
    const AesKey256 key = options.keys.demo ? *emulator::demo_keys().vda_key : archive_key(options.keys.keys_file());
    OpenedSealedFile opened;
    try {
        // Only sealed_file_error is turned into an open_failure; another exception type passes
        // through both this handler and the command's.
        opened = read_sealed_file(options.file, key, options.raw);
    } catch (const sealed_file_error& error) {
        throw open_failure{error.what()};
    }
    // Tested first, so --raw wins over --json. No newline is added, which keeps the output
    // identical to the opened text.
    if (options.raw) {
        streams.out << opened.plain_text;
    } else if (opened.is_log()) {
        print_log(*opened.log, options, streams);
    } else {
        // Moved because print_archive adds the parsed answers to its own copy, and an archive can
        // be very large.
        print_archive(std::move(opened.archive), options, streams);
    }
    return EXIT_OK;
}

}  // namespace

CliCommand open_command()
{
    return {"open", "open an analysis archive (.vda) or a sealed log (.DEBUG)",
            [](const std::vector<std::string>& args, CliStreams& streams) {
                // Outside the try block: a usage_error leaves this function for the caller to
                // handle, while an open_failure is reported here and becomes the failure status.
                const OpenOptions options = parse_options(args);
                if (options.help) {
                    streams.out << usage_text;
                    return EXIT_OK;
                }
                try {
                    return open_file(options, streams);
                } catch (const open_failure& failure) {
                    streams.err << "ondrel-cli open: " << failure.message << '\n';
                    return EXIT_FAILURE_STATUS;
                }
            }};
}

}  // namespace ondrel::cli
