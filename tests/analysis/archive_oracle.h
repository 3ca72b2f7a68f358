/*
 * Encrypts and decrypts whole 16-byte blocks with AES-256-ECB straight through EVP, and reads
 * files in one go, so that tests can compare a sealed file with an independent result.
 * open_with_openssl feeds the file read into decryption; openssl_ecb_encrypt goes the other way,
 * for comparing sealed bytes. The helpers share no state, and a failed read or a partial last
 * block ends in std::runtime_error.
 */
#pragma once
// Opens sealed files with OpenSSL directly, the oracle the tool's own sealing is checked against.

#include "utils/crypto_types.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

inline std::string openssl_ecb_decrypt(const std::string& sealed, const ondrel::AesKey256& key)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_DecryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    // With padding off, the blanks that end the text stay in the result. With it on, OpenSSL would
    // read the last byte as a pad length and reject or strip it.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string plain(sealed.size() + 16, '\0');
    int length = 0;
    int tail = 0;
    EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                      reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) != 1) {
        throw std::runtime_error("not a whole number of blocks");
    }
    plain.resize(static_cast<std::size_t>(length + tail));
    return plain;
}

// The file's bytes, read in one piece.
inline std::string file_bytes(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    // On failure file_size returns the largest uintmax_t, so the size is taken as 0 instead of
    // being allocated. An empty file reads 0 bytes and gives an empty string.
    std::string content(error ? 0 : static_cast<std::size_t>(size), '\0');
    if (error || !in || !in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return content;
}

// The plain text of a sealed file, padding included.
inline std::string open_with_openssl(const std::filesystem::path& path, const ondrel::AesKey256& key)
{
    return openssl_ecb_decrypt(file_bytes(path), key);
}

// AES-256-ECB of whole blocks with OpenSSL directly, no padding of its own.
inline std::string openssl_ecb_encrypt(const std::string& plain, const ondrel::AesKey256& key)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string sealed(plain.size() + 16, '\0');
    int length = 0;
    int tail = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    // Without padding this adds no bytes and fails when input is left over: 32 bytes pass, 33
    // throw.
    if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + length, &tail) != 1) {
        throw std::runtime_error("not a whole number of blocks");
    }
    sealed.resize(static_cast<std::size_t>(length + tail));
    return sealed;
}
