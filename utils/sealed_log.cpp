#include "utils/sealed_log.h"

#include "utils/clock.h"
#include "utils/disk_cipher.h"
#include "utils/durable_write.h"
#include "utils/file_io.h"
#include "utils/json_text.h"
#include "utils/local_date.h"
#include "utils/log_files.h"
#include "utils/sealed_log_reader.h"
#include "utils/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    const std::string added = to_valid_utf8(line) + "\n";
    text_ += added;
    body_ += json_string_body(added);
    write_file();
}

void SealedLog::write_file()
{
    const std::filesystem::path& path = file_for(clock().now());
    if (path != adopted_path_) {
        adopt_existing(path);
    }
    const bool same_file = written_.valid && written_.path == path;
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
    std::string date = local_date_text(when);
    if (date != cached_date_ || cached_file_.empty()) {
        cached_file_ = log_folder(base_, when) / file_name_;
        cached_date_ = std::move(date);
    }
    return cached_file_;
}

std::size_t SealedLog::sealed_size() const
{
    const std::size_t quoted = body_.size() + 2;
    return quoted + padding_length(quoted);
}

std::string SealedLog::plain_text_from(std::size_t offset) const
{
    std::string plain;
    plain.reserve(sealed_size() - offset);
    if (offset == 0) {
        plain += quote;
        plain.append(body_);
    } else {
        plain.append(body_, offset - 1, std::string::npos);
    }
    plain += quote;
    plain.append(padding_length(plain.size() + offset), ' ');
    return plain;
}

Bytes SealedLog::seal_from(std::size_t offset)
{
    const std::string plain = plain_text_from(offset);
    Bytes sealed(plain.size());
    encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), sealed.data());
    return sealed;
}

bool SealedLog::rewrite_tail()
{
    struct stat status {};
    if (::stat(written_.path.c_str(), &status) != 0 || !is_as_written(status)) {
        return false;
    }
    // Everything before the old closing quote is unchanged; its block is the first to redo.
    const std::size_t unchanged = 1 + written_.body_size;
    const std::size_t offset = unchanged / block_size * block_size;
    const Bytes sealed = seal_from(offset);
    write_all_at(written_.fd.get(), sealed.data(), sealed.size(), static_cast<off_t>(offset), written_.path);
    unsynced_ = true;
    if (::fstat(written_.fd.get(), &status) != 0) {
        fail("cannot write");
    }
    remember(status);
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
    written_.fd.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    struct stat status {};
    if (!written_.fd || ::fstat(written_.fd.get(), &status) != 0) {
        fail("cannot open");
    }
    if (status.st_ino == replaced.st_ino && status.st_dev == replaced.st_dev) {
        remember(status);
    }
}

void SealedLog::remember(const struct stat& status)
{
    written_.device = status.st_dev;
    written_.inode = status.st_ino;
    written_.size = status.st_size;
    written_.modified = status.st_mtim;
    written_.body_size = body_.size();
    written_.valid = status.st_size == static_cast<off_t>(sealed_size());
}

bool SealedLog::is_as_written(const struct stat& status) const
{
    return status.st_dev == written_.device && status.st_ino == written_.inode && status.st_size == written_.size &&
           status.st_mtim.tv_sec == written_.modified.tv_sec && status.st_mtim.tv_nsec == written_.modified.tv_nsec;
}

void SealedLog::fail(const std::string& what) const
{
    throw std::system_error(errno, std::generic_category(), what + " " + written_.path.string());
}

}  // namespace ondrel
