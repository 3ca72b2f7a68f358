#include "disk/analysis/sealed_json_file.h"

#include "utils/aes_ecb.h"
#include "utils/disk_cipher.h"
#include "utils/durable_write.h"
#include "utils/file_io.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;
// Plain text sealed and written at a time: large enough for full-speed writes, small beside
// the record.
constexpr std::size_t chunk_size = 1 << 20;

[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Receives the JSON encoder's characters, seals every full chunk and appends it to the file.
class SealingOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    SealingOutput(int fd, const std::filesystem::path& path, const AesKey256& key)
        : fd_(fd), path_(path), encryptor_(key, AesEcb::Direction::encrypt)
    {
        plain_.reserve(chunk_size);
        sealed_.resize(chunk_size);
    }

    void write_character(char c) override
    {
        plain_.push_back(c);
        if (plain_.size() == chunk_size) {
            flush(plain_.size());
        }
    }

    void write_characters(const char* s, std::size_t length) override
    {
        while (length > 0) {
            const std::size_t taken = std::min(length, chunk_size - plain_.size());
            plain_.append(s, taken);
            s += taken;
            length -= taken;
            if (plain_.size() == chunk_size) {
                flush(plain_.size());
            }
        }
    }

    // Pads the text to whole blocks and writes what is left.
    void finish()
    {
        const std::size_t padding = padding_length(static_cast<std::size_t>(written_) + plain_.size());
        plain_.append(padding, ' ');
        while (!plain_.empty()) {
            flush(std::min(plain_.size(), chunk_size));
        }
    }

private:
    // Seals and writes the first `size` bytes (whole blocks) of the pending text.
    void flush(std::size_t size)
    {
        encryptor_.process(reinterpret_cast<const std::uint8_t*>(plain_.data()), size, sealed_.data());
        write_all_at(fd_, sealed_.data(), size, written_, path_);
        written_ += static_cast<off_t>(size);
        plain_.erase(0, size);
    }

    int fd_;
    const std::filesystem::path& path_;
    AesEcb encryptor_;
    std::string plain_;
    Bytes sealed_;
    off_t written_ = 0;
};

void seal_into(int fd, const std::filesystem::path& path, const nlohmann::ordered_json& record, const AesKey256& key)
{
    auto output = std::make_shared<SealingOutput>(fd, path, key);
    nlohmann::detail::serializer<nlohmann::ordered_json> encoder(output, ' ',
                                                                 nlohmann::ordered_json::error_handler_t::replace);
    const bool pretty = false;
    const bool ascii_only = true;
    encoder.dump(record, pretty, ascii_only, 0);
    output->finish();
}

// A new file next to `path` with a name no one else uses, created with the usual permissions.
UniqueFd create_temporary_beside(const std::filesystem::path& path, std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST) {
            if (!fd) {
                throw_file_error("cannot create", temporary);
            }
            return fd;
        }
    }
    throw_file_error("cannot create a temporary file for", path);
}

}  // namespace

void write_sealed_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key)
{
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    remove_stale_temporaries(path);
    std::filesystem::path temporary;
    UniqueFd fd = create_temporary_beside(path, temporary);
    try {
        seal_into(fd.get(), temporary, record, key);
        flush_file(fd.get(), temporary);
        if (fd.close() != 0) {
            throw_file_error("cannot write", temporary);
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            throw_file_error("cannot replace", path);
        }
        flush_folder_of(path);
    } catch (...) {
        const int error = errno;
        fd.reset();
        std::remove(temporary.c_str());
        errno = error;
        throw;
    }
}

}  // namespace ondrel
