#pragma once
// Helpers shared by the cryptography tests: hex, random data, OpenSSL as the reference, a
// temporary folder and a clock whose date the test sets.

#include "utils/clock.h"
#include "utils/crypto_types.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ondrel::test {

inline Bytes from_hex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

template <std::size_t Size>
std::array<std::uint8_t, Size> array_from(const Bytes& bytes)
{
    std::array<std::uint8_t, Size> result{};
    std::copy_n(bytes.begin(), Size, result.begin());
    return result;
}

inline std::mt19937& random_engine()
{
    static std::mt19937 engine(20240305);
    return engine;
}

inline Bytes random_bytes(std::size_t size)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(random_engine()));
    }
    return bytes;
}

template <std::size_t Size>
std::array<std::uint8_t, Size> random_array()
{
    return array_from<Size>(random_bytes(Size));
}

// One EVP run (no padding) of `cipher` over `input`; encrypting when `encrypt` is true.
inline Bytes openssl_run(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv, const Bytes& input,
                         bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes output(input.size() + 32);
    int written = 0;
    int final_written = 0;
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), output.data() + written, &final_written) != 1) {
        throw std::runtime_error("OpenSSL refused the reference run");
    }
    output.resize(static_cast<std::size_t>(written + final_written));
    return output;
}

inline Bytes openssl_xts(const XtsKey& key, const XtsTweak& tweak, const Bytes& input, bool encrypt)
{
    return openssl_run(EVP_aes_256_xts(), key.data(), tweak.data(), input, encrypt);
}

inline Bytes openssl_ecb(const AesKey256& key, const Bytes& input, bool encrypt)
{
    return openssl_run(EVP_aes_256_ecb(), key.data(), nullptr, input, encrypt);
}

inline Bytes to_bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string to_text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The file's bytes, read in one piece; nothing for a file that is missing or not a regular file.
inline Bytes read_file(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return {};
    }
    Bytes content(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

inline void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A fresh folder below the system's temporary folder, removed at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-crypto-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A clock that stands still at a time the test chooses.
class SetClock : public Clock {
public:
    void sleep_for(Milliseconds) override {}
    std::chrono::nanoseconds real_duration(Milliseconds) const override { return {}; }
    std::chrono::system_clock::time_point now() const override { return now_; }
    void set(std::chrono::system_clock::time_point when) { now_ = when; }

private:
    std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

// Local noon of a calendar day.
inline std::chrono::system_clock::time_point local_noon(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Installs a SetClock for the lifetime of the guard and puts a real clock back afterwards.
class InstalledSetClock {
public:
    InstalledSetClock() : clock_(std::make_shared<SetClock>()) { install_clock(clock_); }
    ~InstalledSetClock() { install_clock(std::make_shared<RealClock>()); }
    InstalledSetClock(const InstalledSetClock&) = delete;
    InstalledSetClock& operator=(const InstalledSetClock&) = delete;

    SetClock& operator*() const { return *clock_; }
    SetClock* operator->() const { return clock_.get(); }

private:
    std::shared_ptr<SetClock> clock_;
};

}  // namespace ondrel::test
