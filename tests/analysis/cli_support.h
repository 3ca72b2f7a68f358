/*
 * Gives tests a way to call the command line as a function, with arguments in and status and
 * captured output back, and to write the key file it can be pointed at.
 */
#pragma once
// Runs ondrel-cli in-process and keeps what it printed.

#include "cli/cli_commands.h"
#include "utils/crypto_types.h"
#include "utils/hex.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
    // Holds until the command's own status replaces it.
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun run_cli(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    ondrel::cli::CliStreams streams{out, err};
    CliRun run;
    run.status = ondrel::cli::run_cli(args, streams);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// A keys file holding only the log and archive key.
inline void write_vda_key_file(const std::filesystem::path& file, const ondrel::AesKey256& key)
{
    std::ofstream out(file);
    out << R"({"vda_key": ")" << ondrel::to_hex(ondrel::Bytes(key.begin(), key.end())) << "\"}";
    out.close();
    // The default mode replaces all permission bits, so the file ends at 0600 whatever the umask
    // was.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
