// One process works in a working folder at a time: a second process is refused at once with the
// holder's process id, and a killed holder blocks nobody.
#include "cli_bay.h"

#include "utils/folder_lock.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

// Runs the test program a second time as the lock holder and checks the command line against it
// from the first process. HoldingProcess starts that copy with the folder's name in its
// environment and a filter that picks the holder test, which takes the lock and prints a word down
// a pipe. The main test must wait for that word through holds() before it runs a command, and read
// the pid before kill_hard() clears it.
extern char** environ;

using namespace ondrel;

namespace {

const char* const HOLDER_VARIABLE = "ONDREL_TEST_FOLDER_TO_HOLD";

// This test program run again as a second process that holds `folder` until its input closes.
class HoldingProcess {
public:
    // Returns once the process is started, which may be before it has the lock.
    explicit HoldingProcess(const std::filesystem::path& folder)
    {
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
            throw std::runtime_error("no pipes");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        // Without the filter the child would also run the two-process test and start a child of
        // its own.
        const std::string filter = "--gtest_filter=FolderLockHolder.HoldsTheFolderNamedInItsEnvironment";
        const std::string variable = std::string(HOLDER_VARIABLE) + "=" + folder.string();
        // Goes ahead of the copied entries, so a search from the front meets it before an
        // inherited value of the same name.
        std::vector<std::string> environment = {variable};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        // Pointers are taken only once the list is complete, since a growing vector moves its
        // strings and would leave them dangling.
        std::vector<char*> env_pointers;
        for (std::string& entry : environment) {
            env_pointers.push_back(entry.data());
        }
        env_pointers.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::vector<char*> args = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
        const int spawned = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, args.data(), env_pointers.data());
        // The child has its own copies by now. With the parent's write end of from_child closed,
        // holds() meets end of file if the child dies silently.
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
        if (spawned != 0) {
            throw std::runtime_error("the second process did not start");
        }
    }
    ~HoldingProcess()
    {
        kill_hard();
        ::close(input_);
        ::close(output_);
    }

    // Waits until the second process says it holds the folder.
    bool holds()
    {
        std::string said;
        char byte = 0;
        // The test runner's own lines share this output, so the word is searched for in all that
        // was read. End of file or a read error gives false.
        while (said.find("holding\n") == std::string::npos && ::read(output_, &byte, 1) == 1) {
            said += byte;
        }
        return said.find("holding\n") != std::string::npos;
    }

    void kill_hard()
    {
        // Waiting for the killed process ensures it is gone on return. Resetting pid_ makes the
        // destructor's later call do nothing.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace

// The second process's side; skipped in an ordinary run.
TEST(FolderLockHolder, HoldsTheFolderNamedInItsEnvironment)
{
    const char* folder = std::getenv(HOLDER_VARIABLE);
    if (folder == nullptr) {
        GTEST_SKIP() << "the second process of the two-process test";
    }
    FolderLock lock(folder);
    // Printed only after the lock is constructed, and flushed at once because output to a pipe is
    // otherwise buffered.
    std::cout << "holding" << std::endl;
    char byte = 0;
    // Blocks here to keep the lock in scope; bytes received are ignored.
    while (::read(0, &byte, 1) > 0) {
    }
}

class TwoProcesses : public CliBayTest {
protected:
    void SetUp() override
    {
        CliBayTest::SetUp();
        add_vt(emulator::VtProject::p3, emulator::VtMode::user, "P3LOCK01");
    }
};

TEST_F(TwoProcesses, ASecondProcessIsRefusedAtOnceAndAKilledHolderBlocksNobody)
{
    HoldingProcess holder(root);
    // Stops the test here if the folder is not held, as the refusals below would then mean
    // nothing.
    ASSERT_TRUE(holder.holds());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                 {"analyze", "P3LOCK01"},
                                                 {"upgrade", "P3LOCK01"},
                                                 {"jfs", "P3LOCK01"},
                                                 {"info", "P3LOCK01"}}) {
        const CliResult refused = cli(args);
        EXPECT_EQ(refused.status, 1) << args[0];
        EXPECT_TRUE(refused.err.find("is in use by process " + std::to_string(holder.pid())) != std::string::npos)
            << args[0] << ": " << refused.err;
    }
    // Checked before the list command that should succeed, so it speaks for the refused runs.
    EXPECT_FALSE(std::filesystem::exists(root / "log")) << "nothing was written beside the holder";

    holder.kill_hard();
    const CliResult after = cli({"list"});
    EXPECT_EQ(after.status, 0) << "the kernel released the killed holder's lock: " << after.err;
}
