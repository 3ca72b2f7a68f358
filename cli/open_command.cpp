// ondrel-cli open: shows what an analysis archive (.vda) or a diagnostic log (.DEBUG) holds.
#include "cli/cli_commands.h"
#include "cli/key_choice.h"

#include "disk/analysis/analysis_archive.h"
#include "disk/analysis/record_json.h"
#include "disk/jobs/job_status.h"
#include "disk/record/record_errors.h"
#include "demo/demo_keys.h"
#include "utils/bounded_json.h"
#include "utils/disk_cipher.h"
#include "utils/keys.h"
#include "utils/sealed_log_reader.h"
#include "utils/utf8.h"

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
            continue;
        } else if (arg.size() > 1 && arg.front() == '-') {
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

struct OpenedFile {
    Bytes sealed;
    std::string text;  // the decrypted text, padding included
};

OpenedFile open_sealed(const std::filesystem::path& file, const AesKey256& key)
{
    Bytes data;
    try {
        data = read_bounded_file(file, max_sealed_file_size);
    } catch (const file_read_error& read_error) {
        throw open_failure{read_error.what()};
    }
    if (data.empty() || data.size() % 16 != 0) {
        throw open_failure{file.string() + " is not a sealed file: its size of " + std::to_string(data.size()) +
                           " bytes is not a non-zero multiple of 16"};
    }
    const Bytes opened = decrypt_data(data, key);
    OpenedFile result{std::move(data), std::string(opened.begin(), opened.end())};
    return result;
}

// A log is one JSON string; an archive one JSON object.
bool holds_log(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '"';
}

OpenedLog open_log(const OpenedFile& opened_file, const std::filesystem::path& file, const AesKey256& key)
{
    try {
        return open_sealed_log(opened_file.sealed, key);
    } catch (const sealed_file_error& error) {
        throw open_failure{file.string() + ": " + error.what()};
    }
}

nlohmann::ordered_json open_archive(const std::string& text, const std::filesystem::path& file)
{
    if (!is_valid_utf8(text)) {
        throw open_failure{file.string() + " does not open to text: wrong key or not a sealed file"};
    }
    nlohmann::ordered_json archive;
    try {
        archive = parse_bounded_json(text, file.string());
    } catch (const json_syntax_error& error) {
        throw open_failure{file.string() + ": " + error.reason() + ": wrong key or not a sealed file"};
    } catch (const file_read_error& error) {
        throw open_failure{error.what()};
    }
    if (!archive.is_object()) {
        throw open_failure{file.string() + " is neither an analysis archive nor a log"};
    }
    return archive;
}

// Adds "parsed" beside every successful answer whose "info" is a record text.
void add_parsed_answers(nlohmann::ordered_json& archive, std::ostream& err)
{
    for (auto& [key, answer] : archive.items()) {
        if (key == JOURNAL_KEY || !answer.is_object()) {
            continue;
        }
        const auto code = answer.find("error");
        const auto info = answer.find("info");
        if (code == answer.end() || info == answer.end() || *code != STATUS_OK || !info->is_string()) {
            continue;
        }
        try {
            answer["parsed"] = record_text_to_json(info->get_ref<const std::string&>());
        } catch (const record_parse_error& error) {
            err << "note: the answer of \"" << key << "\" is not a record text (" << error.what() << ")\n";
        }
    }
}

void print_archive(nlohmann::ordered_json archive, const OpenOptions&, CliStreams& streams)
{
    add_parsed_answers(archive, streams.err);
    streams.out << archive.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void print_log(const OpenedLog& log, const OpenOptions& options, CliStreams& streams)
{
    const std::string& text = log.text;
    if (log.torn) {
        streams.err << "note: " << options.file.string()
                    << " ends torn (a write was cut off); showing its complete lines\n";
    }
    if (options.json) {
        nlohmann::ordered_json shown = nlohmann::ordered_json::object();
        shown["text"] = text;
        shown["torn"] = log.torn;
        streams.out << shown.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return;
    }
    streams.out << text;
    if (!text.empty() && text.back() != '\n') {
        streams.out << '\n';
    }
}

// What is printed, --raw included, has been opened and checked whole first.
int open_file(const OpenOptions& options, CliStreams& streams)
{
    const AesKey256 key = options.keys.demo ? *emulator::demo_keys().vda_key : archive_key(options.keys.keys_file());
    const OpenedFile opened_file = open_sealed(options.file, key);
    if (holds_log(opened_file.text)) {
        const OpenedLog log = open_log(opened_file, options.file, key);
        if (options.raw) {
            streams.out << opened_file.text;
        } else {
            print_log(log, options, streams);
        }
        return EXIT_OK;
    }
    nlohmann::ordered_json archive = open_archive(opened_file.text, options.file);
    if (options.raw) {
        streams.out << opened_file.text;
    } else {
        print_archive(std::move(archive), options, streams);
    }
    return EXIT_OK;
}

}  // namespace

CliCommand open_command()
{
    return {"open", "open an analysis archive (.vda) or a sealed log (.DEBUG)",
            [](const std::vector<std::string>& args, CliStreams& streams) {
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
