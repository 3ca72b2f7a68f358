#pragma once
// One owner's diagnostic log: a text that grows line by line and, after every line, is written as
// one JSON string, padded and sealed, into the owner's file in the day's log folder.
//
// The file always equals a whole rewrite of the text, but a line costs only what it adds: ECB seals
// each 16-byte block on its own, and the text's JSON form only grows at its end, so only the blocks
// from the last block boundary before the old closing quote onwards change. Those are rewritten in
// place: a line costs one look at the path and one write. When the path no longer names the file
// last written, as it left it (a new day; the file removed, replaced, renamed or resized by
// someone else), the whole file is written again, through a temporary file and a rename. A change
// by someone else that keeps the file and its size is only undone by the next whole write.
//
// A log never wipes what an earlier run wrote the same day: the first write of an object to a
// day's file keeps the text the file already holds (its complete lines, when the file was torn)
// and appends after it. A file that cannot be opened is renamed aside, never deleted, and the new
// file says so. text() stays this object's own text.
// One object is used by one thread at a time.

#include "utils/aes_ecb.h"
#include "utils/crypto_types.h"
#include "utils/local_day.h"
#include "utils/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

class SealedLog {
public:
    // `file_name` is the owner's file ("MAIN.DEBUG", upgrade_log_file_name(...), ...); `base` is the
    // folder holding "log" (empty: the working folder); `initial_text` is what the log starts
    // with (a panel starts with a copy of the main window's text). Nothing is written yet.
    SealedLog(std::string file_name, const AesKey256& key, std::filesystem::path base = {},
              std::string initial_text = {});

    // Appends `line` and a line feed, then brings the day's file up to date. Write errors (folder or
    // file cannot be made) pass to the caller; the line stays in the text and the next line's write
    // starts the file afresh.
    void create_log(const std::string& line);

    // Makes every line written so far durable. A line that starts a file (a new day, a file
    // changed by someone else) is durable at once, through a flushed temporary file and a rename;
    // lines rewritten in place are flushed here, once for all of them, so the owner calls this
    // when its job ends, before it reports the job done. Errors pass to the caller.
    void sync();

    // The log text so far (bytes that were not UTF-8 replaced by U+FFFD).
    const std::string& text() const { return text_; }

    // The file of the latest write, or empty before the first one.
    const std::filesystem::path& current_file() const { return written_.path; }

private:
    // Which file a path names, and how long it is.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        bool operator==(const FileIdentity& other) const
        {
            return device == other.device && inode == other.inode && size == other.size;
        }
    };
    // The identity of a file as fstatat names it (`flags` AT_EMPTY_PATH: the open file `folder`).
    static std::optional<FileIdentity> identity_at(int folder, const char* name, int flags);

    // What the file held after our latest write, to recognise it on the next one: the file the
    // path names is still ours (same device and inode) and of the size we left. The file stays
    // open between lines.
    struct WrittenFile {
        std::filesystem::path path;
        UniqueFd fd;
        FileIdentity identity;
        std::size_t body_size = 0;  // bytes of the JSON string's inside that the file holds
        bool valid = false;
    };

    void append_line(std::string_view line);  // a valid UTF-8 line
    void write_file();
    // Takes over what `path` already holds before the first write to it.
    void adopt_existing(const std::filesystem::path& path);
    // The escaped body of the text an existing file holds, with a note when it was torn or set
    // aside.
    std::string existing_body(const std::filesystem::path& path) const;
    bool rewrite_tail();
    void rewrite_whole(const std::filesystem::path& path);
    // The sealed bytes from byte `offset` (a block boundary) to the end, in sealed_.
    const Bytes& seal_from(std::size_t offset);
    // The padded plain text from byte `offset` to its end, into `plain`.
    void plain_text_from(std::size_t offset, std::string& plain) const;
    void release_buffers();
    std::size_t sealed_size() const;
    void remember(const FileIdentity& identity);
    [[noreturn]] void fail(const std::string& what) const;

    // The file for the local date of `when`; the path of the latest date is kept.
    const std::filesystem::path& file_for(std::chrono::system_clock::time_point when);

    std::string file_name_;
    std::filesystem::path base_;
    LocalDay cached_day_;
    std::filesystem::path cached_file_;
    AesKey256 key_;
    AesEcb encryptor_;
    std::string text_;
    std::string body_;  // the inside of the file's JSON string: what it held before, then text_; pure ASCII
    std::filesystem::path adopted_path_;  // the file whose earlier content body_ starts with
    WrittenFile written_;
    bool unsynced_ = false;  // lines were rewritten in place since the last flush
    // Buffers of the latest write, kept so a line costs no allocation.
    std::string plain_;
    Bytes sealed_;
};

}  // namespace ondrel
