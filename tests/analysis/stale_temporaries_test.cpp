// A writer killed half-way leaves its temporary file beside the target; the next write of that
// target removes it, and leaves alone what is not a temporary file of that target.
#include "disk/analysis/sealed_json_file.h"
#include "demo/demo_keys.h"
#include "utils/file_io.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <functional>
#include <set>
#include <string>

using namespace ondrel;

namespace {

// A directory is listed in no particular order; the set makes the comparison independent of it.
std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void touch(const std::filesystem::path& path)
{
    replace_file(path, Bytes{'x'});
}

}  // namespace

TEST(StaleTemporaries, TheNextWriteOfATargetRemovesThoseAKilledRunLeft)
{
    const AesKey256 key = *emulator::demo_keys().vda_key;
    // Both ways of writing a target have to clean up, each in a fresh folder so that one cannot
    // profit from the other.
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> writers = {
        {"archive",
         [&key](const std::filesystem::path& path) {
             write_sealed_json_file(path, nlohmann::ordered_json{{"version", "0.0.1"}}, key);
         }},
        {"record",
         [](const std::filesystem::path& path) {
             replace_file(path, Bytes{'1', '2'});
         }},
    };
    for (const auto& [kind, write] : writers) {
        QTemporaryDir folder;
        const std::filesystem::path root = folder.path().toStdString();
        // Carries the number of the running process, so it may belong to a write still under way
        // and has to stay.
        const std::string mine = "T.vda.tmp-" + std::to_string(::getpid()) + "-7";
        // Three of these go: the bare T.vda.tmp and the two with foreign numbers. The others stay:
        // -x is not followed by numbers, U.vda is another target, and tmpfile only begins alike.
        // c_str() gives the list one element type.
        for (const std::string name : {"T.vda.tmp-999999-0", "T.vda.tmp", "T.vda.tmp-12-345", "T.vda.tmp-x",
                                       "U.vda.tmp-999999-0", "T.vda.tmpfile", mine.c_str()}) {
            touch(root / name);
        }
        write(root / "T.vda");
        EXPECT_EQ(names_in(root),
                  (std::set<std::string>{"T.vda", "T.vda.tmp-x", "U.vda.tmp-999999-0", "T.vda.tmpfile", mine}))
            << kind << ": the stale temporary files of T.vda are gone, the rest stays";
    }
}
