// The journal spool: what goes in comes back, nothing of it is left in its folder, and a folder
// or a disk that refuses it is named in the error.
#include "disk/analysis/journal_spool.h"
#include "utils/file_io.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ondrel;
namespace fs = std::filesystem;

namespace {

// A default-made directory_iterator is the end, so the distance is the number of entries; "." and
// ".." are not among them.
std::size_t entries_in(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(JournalSpool, GivesBackWhatWasAppendedInPiecesAndLeavesNoFile)
{
    QTemporaryDir folder;
    const fs::path root = fs::path(folder.path().toStdString()) / "analyze";
    JournalSpool spool(root);
    EXPECT_TRUE(fs::is_directory(root)) << "the folder is made";
    std::string journal;
    for (int piece = 0; piece < 40; ++piece) {
        // Piece 0 has no letters and piece 39 has 39 * 997 = 38883, so the appended pieces are
        // both shorter and longer than the 4096 bytes read at a time below. The letter starts
        // again at 'a' with piece 26.
        const std::string text =
            std::string(static_cast<std::size_t>(piece * 997), static_cast<char>('a' + piece % 26)) + "\xff\x00\n" +
            std::to_string(piece);
        spool.append(text);
        journal += text;
    }
    EXPECT_EQ(spool.size(), journal.size());
    EXPECT_EQ(entries_in(root), 0U) << "the spool has no name";

    std::vector<std::size_t> lengths;
    std::string read;
    spool.read(
        [&](std::string_view piece) {
            lengths.push_back(piece.size());
            read.append(piece);
        },
        4096);
    EXPECT_EQ(read, journal);
    // All pieces but the last must be full. Writing the bound as index + 1 keeps it from wrapping
    // round when there are no pieces.
    for (std::size_t index = 0; index + 1 < lengths.size(); ++index)
        EXPECT_EQ(lengths[index], 4096U) << index;
    // A second pass over the spool: reading does not use up what it holds.
    EXPECT_EQ(spool.text(), journal);
}

TEST(JournalSpool, AnEmptySpoolReadsNothing)
{
    QTemporaryDir folder;
    const JournalSpool spool(fs::path(folder.path().toStdString()));
    int pieces = 0;
    // The callback must not be called at all, not even once with an empty piece.
    spool.read([&pieces](std::string_view) { ++pieces; });
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(spool.text(), "");
}

TEST(JournalSpool, AFolderOrADiskThatRefusesItIsNamed)
{
    QTemporaryDir folder;
    const fs::path base(folder.path().toStdString());
    {
        // Opening the stream creates an empty file, and the inner scope closes it before the spool
        // tries to make a folder of that name.
        std::ofstream blocker(base / "analyze");
    }
    try {
        JournalSpool spool(base / "analyze");
        FAIL() << "a file stands where the folder should be";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("analyze"), std::string::npos) << error.what();
    }

    JournalSpool spool(base / "other");
    spool.append("first");
    // The spool has no name in its folder, yet its writes are checked and reported under this one.
    install_write_fault([](const fs::path& path) { return path.filename() == "journal spool" ? ENOSPC : 0; });
    try {
        spool.append("second");
        // Lets the test go on to lift the fault; FAIL would return from here and leave it
        // installed for the tests that follow.
        ADD_FAILURE() << "the disk is full";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
        EXPECT_NE(std::string(error.what()).find((base / "other" / "journal spool").string()), std::string::npos)
            << error.what();
    }
    install_write_fault({});
    // The refused append has left nothing behind, and the spool can still be read after it.
    EXPECT_EQ(spool.text(), "first");
}
