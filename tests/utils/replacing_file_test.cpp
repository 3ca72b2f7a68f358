// A file that replaces its target only when committed; anything else leaves the target as it was
// and no temporary file behind.
#include "crypto_test_support.h"

#include "utils/file_io.h"
#include "utils/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// A directory iterator gives no particular order, so a caller expecting more than one name has to
// sort them.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Fails every write to a temporary file beside the target with "no space left".
class FullDisk {
public:
    FullDisk()
    {
        // The handler returns an errno value to make the write fail, or 0 to let it pass; files
        // without ".tmp-" in their name, such as the target, are not affected.
        install_write_fault([](const std::filesystem::path& path) {
            return path.filename().string().find(".tmp-") != std::string::npos ? ENOSPC : 0;
        });
    }
    ~FullDisk() { install_write_fault({}); }
    // A copy's destructor would remove the fault while the first object still relies on it.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace

TEST(ReplacingFile, CommitPutsTheWholeNewContentInPlace)
{
    const TemporaryFolder folder;
    const auto target = folder.path() / "journal.txt";
    // At 28 bytes the old text is longer than the 25 that replace it, so a leftover tail would
    // show up in the comparison.
    write_file(target, "an older and longer journal\n");
    ReplacingFile out(target);
    out.write("first piece, ");
    EXPECT_EQ(to_text(read_file(target)), "an older and longer journal\n") << "untouched until the commit";
    out.write("second piece");
    out.commit();
    EXPECT_EQ(to_text(read_file(target)), "first piece, second piece");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"journal.txt"});
}

TEST(ReplacingFile, WithoutACommitTheTargetStaysAsItWas)
{
    const TemporaryFolder folder;
    const auto target = folder.path() / "journal.txt";
    const std::string old_journal = "the journal of an earlier read\n";
    // Each function receives a file that already has one piece written, and none of them commits.
    const std::vector<std::function<void(ReplacingFile&)>> failures = {
        [](ReplacingFile&) {},  // given up after a piece: a stopped read
        [](ReplacingFile& out) {
            const FullDisk full;
            EXPECT_THROW(out.write("a piece the disk refuses"), std::system_error);
        },
    };
    for (const auto& fail : failures) {
        write_file(target, old_journal);
        {
            // The inner block ends the object's life before the checks, since the temporary file
            // has to be gone once an uncommitted object is destroyed.
            ReplacingFile out(target);
            out.write("a first piece");
            // In the target's own folder, a leftover temporary file would show up in the listing
            // below.
            EXPECT_EQ(out.temporary_path().parent_path(), folder.path());
            fail(out);
        }
        EXPECT_EQ(to_text(read_file(target)), old_journal);
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"journal.txt"});
    }
}

TEST(ReplacingFile, TemporaryFilesOfAKilledRunAreRemoved)
{
    const TemporaryFolder folder;
    const auto target = folder.path() / "journal.txt";
    // Both leftovers exist before the ReplacingFile is made. Only the one whose name starts with
    // the target's own name may go; the other could belong to a different file's writer.
    write_file(folder.path() / "journal.txt.tmp-1-0", "left by a killed run");
    write_file(folder.path() / "other.txt.tmp-1-0", "another file's");
    ReplacingFile out(target);
    out.write("new");
    out.commit();
    std::vector<std::string> names = names_in(folder.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"journal.txt", "other.txt.tmp-1-0"}));
}
