/*
 * Runs a program found through PATH and returns what it wrote to standard output, with standard
 * error discarded. Pipe and SpawnActions tie their resources to scope, so an early return releases
 * them too. The order in run_program matters: spawn, close the parent's write end, read to the
 * end, then reap the child.
 */
#include "disk/platform/linux/linux_system_view.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ondrel {

namespace {
class Pipe {
public:
    Pipe()
    {
        // O_CLOEXEC keeps both ends out of the spawned program; the dup2 onto standard output
        // makes a copy without that flag, which survives the exec.
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            ends_[0] = ends_[1] = -1;
        }
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ends_[0] >= 0; }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

private:
    void close_end(int index)
    {
        if (ends_[index] >= 0) {
            ::close(ends_[index]);
            // Marks the end as closed, so the destructor does not close the same number again
            // after an explicit close_write().
            ends_[index] = -1;
        }
    }
    int ends_[2];
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::string read_all(int fd)
{
    std::string output;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got > 0) {
            output.append(chunk.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Reached at end of file and on a read error other than EINTR, so the output may be
            // partial.
            return output;
        }
    }
}
}  // namespace

std::string run_program(const std::vector<std::string>& argv)
{
    if (argv.empty()) {
        return {};
    }
    Pipe pipe;
    if (!pipe.ok()) {
        return {};
    }
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), pipe.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const auto& arg : argv) {
        // The pointers borrow from argv's strings, which outlive the spawn call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawnp(&child, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
        return {};
    }
    // While the parent holds a write end, the pipe never reports end of file and read_all would
    // block forever.
    pipe.close_write();
    std::string output = read_all(pipe.read_end());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

}  // namespace ondrel
