/*
 * Collects the key options while a command's own loop walks its arguments. take() accepts
 * conflicting options silently, so check_one() has to run once that loop is done and before
 * keys_file() picks a path.
 */
#include "cli/key_choice.h"

#include "cli/cli_command.h"
#include "utils/keys.h"

namespace ondrel::cli {

bool KeyChoice::take(const std::vector<std::string>& args, std::size_t& index)
{
    const std::string& arg = args[index];
    if (arg == "--demo") {
        demo = true;
        return true;
    }
    if (arg != "--key-file" && arg != "--workdir") {
        return false;
    }
    // The value is taken whatever it looks like: "--key-file --demo" names a file called --demo.
    // index stays on the value for the caller's loop to step past.
    if (++index == args.size()) {
        throw usage_error{arg + (arg == "--workdir" ? " needs a folder" : " needs a file")};
    }
    (arg == "--workdir" ? workdir : key_file) = args[index];
    return true;
}

void KeyChoice::check_one() const
{
    if (int{key_file.has_value()} + int{workdir.has_value()} + int{demo} > 1) {
        throw usage_error{"--key-file, --workdir and --demo each choose the keys: give one of them"};
    }
}

std::filesystem::path KeyChoice::keys_file() const
{
    if (key_file) {
        return *key_file;
    }
    return workdir ? *workdir / default_keys_path : std::filesystem::path(default_keys_path);
}

}  // namespace ondrel::cli
