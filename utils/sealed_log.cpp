#include "utils/sealed_log.h"

#include "utils/clock.h"
#include "utils/disk_cipher.h"
#include "utils/file_io.h"
#include "utils/json_text.h"
#include "utils/log_files.h"
#include "utils/unique_fd.h"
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

}  // namespace

SealedLog::SealedLog(std::string file_name, const AesKey256& key, std::filesystem::path base,
                     std::string initial_text)
    : file_name_(std::move(file_name)),
      base_(std::move(base)),
      encryptor_(key, AesEcb::Direction::encrypt),
      text_(to_valid_utf8(initial_text)),
      body_(json_string_body(text_))
{
}

void SealedLog::create_log(const std::string& line)
{
    const std::string added = to_valid_utf8(line) + "\n";
    text_ += added;
    body_ += json_string_body(added);
    write_file();
}

void SealedLog::write_file()
{
    const std::filesystem::path path = log_folder(base_, clock().now()) / file_name_;
    const bool same_file = written_.valid && written_.path == path;
    written_.valid = false;  // until this write has gone through
    if (same_file && rewrite_tail(path)) {
        return;
    }
    rewrite_whole(path);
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

bool SealedLog::rewrite_tail(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return false;
        }
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !is_as_written(status)) {
        return false;
    }
    // Everything before the old closing quote is unchanged; its block is the first to redo.
    const std::size_t unchanged = 1 + written_.body_size;
    const std::size_t offset = unchanged / block_size * block_size;
    const std::string plain = plain_text_from(offset);
    Bytes sealed(plain.size());
    encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), sealed.data());
    write_all_at(fd.get(), sealed.data(), sealed.size(), static_cast<off_t>(offset), path);
    if (::fstat(fd.get(), &status) != 0 || fd.close() != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    }
    remember(path, status);
    return true;
}

void SealedLog::rewrite_whole(const std::filesystem::path& path)
{
    const std::string plain = plain_text_from(0);
    Bytes sealed(plain.size());
    encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), sealed.data());
    remember(path, replace_file(path, sealed));
}

void SealedLog::remember(const std::filesystem::path& path, const struct stat& status)
{
    written_.path = path;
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

}  // namespace ondrel
