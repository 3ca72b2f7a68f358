/*
 * Takes an exclusive flock on a file in the working folder and records the owner's process id
 * there. The constructor opens the file, tries the lock without waiting, and writes the id only
 * once the lock is held. A process that is refused reads that id for its error message. The lock
 * itself decides who owns the folder; the text only informs.
 */
#include "utils/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ondrel {

namespace {

// A process id is a few digits; more is not what a holder wrote.
constexpr std::size_t MAX_HOLDER_TEXT = 16;

[[noreturn]] void throw_lock_error(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// The process id the holder wrote into the lock file, when it wrote one.
std::optional<pid_t> holder_of(int fd)
{
    char text[MAX_HOLDER_TEXT + 1] = {};
    const ssize_t got = ::pread(fd, text, MAX_HOLDER_TEXT, 0);
    if (got <= 0) {
        return std::nullopt;
    }
    // Builds the number digit by digit up to the newline: "431\n" gives 4, 43, 431. Any other
    // character, or a value of 0, counts as no id.
    long value = 0;
    for (ssize_t index = 0; index < got && text[index] != '\n'; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[index] - '0');
    }
    return value > 0 ? std::optional<pid_t>(static_cast<pid_t>(value)) : std::nullopt;
}

void write_holder(int fd, const std::filesystem::path& path)
{
    const std::string text = std::to_string(::getpid()) + "\n";
    // Emptying the file first keeps digits of a longer earlier id from staying behind.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        throw_lock_error("cannot write", path);
    }
}

std::string in_use_message(const std::filesystem::path& folder, std::optional<pid_t> holder)
{
    const std::string who = holder ? "process " + std::to_string(*holder) : std::string("another process");
    const std::string shown = folder.empty() ? std::filesystem::current_path().string() : folder.string();
    return "the working folder " + shown + " is in use by " + who + " (it holds " + FOLDER_LOCK_FILE +
           "); one process at a time works in a folder";
}

}  // namespace

folder_in_use::folder_in_use(const std::filesystem::path& folder, std::optional<pid_t> holder)
    : std::runtime_error(in_use_message(folder, holder)), holder_(holder)
{}

FolderLock::FolderLock(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / FOLDER_LOCK_FILE;
    // No O_TRUNC here: the file may belong to a running holder, whose id must survive until the
    // lock is won. O_CLOEXEC keeps a program started later from inheriting the descriptor and,
    // with it, the lock.
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd_) {
        throw_lock_error("cannot open the lock file", path);
    }
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            // The id can be absent if the holder has locked but not yet written it; the message
            // then says "another process".
            throw folder_in_use(folder, holder_of(fd_.get()));
        }
        if (errno != EINTR) {
            throw_lock_error("cannot lock", path);
        }
    }
    write_holder(fd_.get(), path);
}

}  // namespace ondrel
