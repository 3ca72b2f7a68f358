#include "utils/sealed_log.h"

#include "utils/clock.h"
#include "utils/disk_cipher.h"
#include "utils/durable_write.h"
#include "utils/file_io.h"
#include "utils/json_text.h"
#include "utils/local_day.h"
#include "utils/log_files.h"
#include "utils/sealed_log_reader.h"
#include "utils/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;
constexpr char quote = '"';

// "<file>.unreadable", or with "-2", "-3", ... when that name is taken.
std::filesystem::path free_aside_name(const std::filesystem::path& path)
{
    std::filesystem::path aside = path;
    aside += ".unreadable";
    for (int number = 2; std::filesystem::exists(aside); ++number) {
        aside = path;
        aside += ".unreadable-" + std::to_string(number);
    }
    return aside;
}

}  // namespace

SealedLog::SealedLog(std::string file_name, const AesKey256& key, std::filesystem::path base, std::string initial_text)
    : file_name_(std::move(file_name)), base_(std::move(base)), key_(key), encryptor_(key, AesEcb::Direction::encrypt),
      text_(to_valid_utf8(initial_text)), body_(json_string_body(text_))
{}

void SealedLog::create_log(const std::string& line)
{
    if (is_valid_utf8(line)) {
        append_line(line);
    } else {
        append_line(to_valid_utf8(line));
    }
    write_file();
}

void SealedLog::append_line(std::string_view line)
{
    text_ += line;
    text_ += '\n';
    // Escaping goes character by character: the line's escaped form, then the line feed's.
    body_ += json_string_body(line);
    body_ += "\\n";
}

void SealedLog::write_file()
{
    const std::filesystem::path& path = file_for(clock().now());
    if (path.native() != adopted_path_.native()) {
        adopt_existing(path);
    }
    const bool same_file = written_.valid && written_.path.native() == path.native();
    written_.valid = false;  // until this write has gone through
    if (same_file && rewrite_tail()) {
        return;
    }
    rewrite_whole(path);
}

void SealedLog::adopt_existing(const std::filesystem::path& path)
{
    body_ = existing_body(path) + json_string_body(text_);
    adopted_path_ = path;
}

std::string SealedLog::existing_body(const std::filesystem::path& path) const
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    try {
        const OpenedLog earlier = read_sealed_log(path, key_);
        std::string kept = earlier.text;
        if (earlier.torn) {
            kept +=
                "WARNING: The end of this log was torn (the tool stopped while writing it); "
                "its complete lines are kept above\n";
        }
        return json_string_body(kept);
    } catch (const sealed_file_error& failure) {
        const std::filesystem::path aside = free_aside_name(path);
        std::filesystem::rename(path, aside);  // a failure passes to the caller like any write error
        return json_string_body("WARNING: The earlier log file could not be opened (" + std::string(failure.what()) +
                                "); it was kept as " + aside.filename().string() + " and a new log starts here\n");
    }
}

const std::filesystem::path& SealedLog::file_for(std::chrono::system_clock::time_point when)
{
    if (cached_file_.empty() || !cached_day_.contains(when)) {
        LocalDay day = local_day_of(when);
        if (cached_file_.empty() || day.date != cached_day_.date) {
            cached_file_ = log_folder(base_, when) / file_name_;
        }
        cached_day_ = std::move(day);
    }
    return cached_file_;
}

std::size_t SealedLog::sealed_size() const
{
    const std::size_t quoted = body_.size() + 2;
    return quoted + padding_length(quoted);
}

void SealedLog::plain_text_from(std::size_t offset, std::string& plain) const
{
    plain.clear();
    if (offset == 0) {
        plain += quote;
        plain.append(body_);
    } else {
        plain.append(body_, offset - 1, std::string::npos);
    }
    plain += quote;
    plain.append(padding_length(plain.size() + offset), ' ');
}

const Bytes& SealedLog::seal_from(std::size_t offset)
{
    plain_text_from(offset, plain_);
    sealed_.resize(plain_.size());
    encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain_.data()), plain_.size(), sealed_.data());
    return sealed_;
}

bool SealedLog::rewrite_tail()
{
    const std::optional<FileIdentity> now = identity_at(AT_FDCWD, written_.path.c_str(), 0);
    if (!now || !(*now == written_.identity)) {
        return false;
    }
    // Everything before the old closing quote is unchanged; its block is the first to redo.
    const std::size_t unchanged = 1 + written_.body_size;
    const std::size_t offset = unchanged / block_size * block_size;
    const Bytes& sealed = seal_from(offset);
    write_all_at(written_.fd.get(), sealed.data(), sealed.size(), static_cast<off_t>(offset), written_.path);
    unsynced_ = true;
    // The same file, grown to the new sealed size: nothing to ask the kernel.
    remember({now->device, now->inode, static_cast<off_t>(sealed_size())});
    return true;
}

void SealedLog::sync()
{
    if (!unsynced_ || !written_.fd) {
        return;
    }
    flush_file(written_.fd.get(), written_.path);
    unsynced_ = false;
}

void SealedLog::rewrite_whole(const std::filesystem::path& path)
{
    sync();  // the lines written in place before a new file (a new day) are kept too
    written_.fd.reset();
    written_.path = path;
    const struct stat replaced = replace_file(path, seal_from(0));
    release_buffers();  // they held the whole file; the next lines need only a tail
    written_.fd.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    const std::optional<FileIdentity> opened =
        written_.fd ? identity_at(written_.fd.get(), "", AT_EMPTY_PATH) : std::nullopt;
    if (!opened) {
        fail("cannot open");
    }
    if (opened->inode == replaced.st_ino && opened->device == replaced.st_dev) {
        remember(*opened);
    }
}

void SealedLog::release_buffers()
{
    plain_ = std::string();
    sealed_ = Bytes();
}

// The times are not asked for: once a process has read a file's change time, the kernel stamps
// the next write with a fine-grained time, which costs more than a short write itself.
std::optional<SealedLog::FileIdentity> SealedLog::identity_at(int folder, const char* name, int flags)
{
    struct statx status {};
    if (::statx(folder, name, flags, STATX_INO | STATX_SIZE, &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                        static_cast<off_t>(status.stx_size)};
}

void SealedLog::remember(const FileIdentity& identity)
{
    written_.identity = identity;
    written_.body_size = body_.size();
    written_.valid = identity.size == static_cast<off_t>(sealed_size());
}

void SealedLog::fail(const std::string& what) const
{
    throw std::system_error(errno, std::generic_category(), what + " " + written_.path.string());
}

}  // namespace ondrel
