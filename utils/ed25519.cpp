/*
 * Turns Ed25519 keys between OpenSSL objects, PEM text and files, and signs and verifies with
 * them. Reading runs from a size-bounded file read through a memory BIO to `checked`, which alone
 * decides whether a parsed key is accepted. Writing runs the other way and ends in
 * `write_new_file`, which both kinds of key share. OpenSSL objects sit in owning pointers, so a
 * throw at any step frees them, and failures of OpenSSL calls or file reads surface as
 * ed25519_error.
 */
#include "utils/ed25519.h"

#include "utils/bounded_file.h"
#include "utils/durable_write.h"
#include "utils/unique_fd.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ondrel {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using UniqueBio = std::unique_ptr<BIO, BioFree>;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using UniqueMdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// A string whose bytes are wiped when it goes away (private key text).
class WipedText {
public:
    explicit WipedText(std::string text) : text_(std::move(text)) {}
    ~WipedText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    // Copying is barred so that the text keeps a single holder, whose destructor wipes it.
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    const std::string& get() const { return text_; }

private:
    std::string text_;
};

// Takes ownership of `key` before testing it, so a key of another algorithm is freed when this
// throws. A null `key` is how the PEM readers report that they found nothing usable.
Ed25519Key checked(EVP_PKEY* key, const std::string& source, const char* kind)
{
    Ed25519Key owned(key);
    if (!owned) {
        throw ed25519_error(source + ": no " + kind + " in PEM form");
    }
    if (EVP_PKEY_get_id(owned.get()) != EVP_PKEY_ED25519) {
        throw ed25519_error(source + ": the " + kind + " is not an Ed25519 key");
    }
    return owned;
}

// The BIO reads straight from `text` without copying it, so `text` must outlive the returned BIO.
UniqueBio memory_of(const std::string& text)
{
    UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        throw ed25519_error("out of memory for a key text");
    }
    return bio;
}

// The pointer OpenSSL hands out belongs to the BIO and its bytes have no terminating NUL, hence
// the copy by explicit size.
std::string text_of(BIO& bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(&bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string file_text(const std::filesystem::path& file)
{
    try {
        const Bytes bytes = read_bounded_file(file, MAX_KEY_FILE_BYTES);
        return std::string(bytes.begin(), bytes.end());
    } catch (const file_read_error& error) {
        throw ed25519_error(error.what());
    }
}

void write_new_file(const std::filesystem::path& file, const std::string& text, mode_t mode)
{
    // O_EXCL makes the test for an existing file and the creation one step, so no other process
    // can slip a file in between. The mode is given here rather than set later, so a private key
    // is at no moment readable by others; the umask can only narrow it.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) {
        throw ed25519_error(file.string() + ": " + std::strerror(errno) +
                            (errno == EEXIST ? " (an existing key file is never overwritten)" : ""));
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(fd.get(), text.data() + written, text.size() - written);
        // An interrupted call has written nothing, so the same range is tried again.
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            throw ed25519_error(file.string() + ": " + std::strerror(errno));
        }
        // A short write moves the start forward: after 100 of 119 bytes, the next call offers the
        // last 19.
        written += static_cast<std::size_t>(step);
    }
    flush_file(fd.get(), file);
    // The folder is flushed as well because the new file's name is stored there, not in the file.
    flush_folder_of(file);
}

}  // namespace

Ed25519Key generate_ed25519_key()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        throw ed25519_error("no Ed25519 key could be generated");
    }
    return Ed25519Key(key);
}

Ed25519Key parse_ed25519_public_key(const std::string& pem, const std::string& source)
{
    const UniqueBio bio = memory_of(pem);
    return checked(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), source, "public key");
}

Ed25519Key parse_ed25519_private_key(const std::string& pem, const std::string& source)
{
    const UniqueBio bio = memory_of(pem);
    return checked(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), source, "private key");
}

Ed25519Key read_ed25519_public_key(const std::filesystem::path& file)
{
    return parse_ed25519_public_key(file_text(file), file.string());
}

Ed25519Key read_ed25519_private_key(const std::filesystem::path& file)
{
    const WipedText text(file_text(file));
    return parse_ed25519_private_key(text.get(), file.string());
}

std::string ed25519_public_key_pem(const EVP_PKEY& key)
{
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), &key) != 1) {
        throw ed25519_error("the public key cannot be written as PEM");
    }
    return text_of(*bio);
}

void write_ed25519_private_key(const EVP_PKEY& key, const std::filesystem::path& file)
{
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw ed25519_error("the private key cannot be written as PEM");
    }
    // The wipe also happens when `write_new_file` throws, for instance because the file exists.
    const WipedText text(text_of(*bio));
    write_new_file(file, text.get(), 0600);
}

void write_ed25519_public_key(const EVP_PKEY& key, const std::filesystem::path& file)
{
    write_new_file(file, ed25519_public_key_pem(key), 0644);
}

// Ed25519 does its own hashing, so no digest is named and the data goes through in one call
// instead of in updates. `length` carries the buffer's room in and the signature's size out.
Bytes ed25519_sign(const EVP_PKEY& private_key, const std::uint8_t* data, std::size_t size)
{
    const UniqueMdContext context(EVP_MD_CTX_new());
    Bytes signature(ED25519_SIGNATURE_SIZE);
    std::size_t length = signature.size();
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(&private_key)) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, data, size) != 1 || length != ED25519_SIGNATURE_SIZE) {
        throw ed25519_error("the data cannot be signed with this key");
    }
    return signature;
}

bool ed25519_verify(const EVP_PKEY& public_key, const std::uint8_t* data, std::size_t size, const Bytes& signature)
{
    // A signature of the wrong length is an ordinary mismatch, answered before OpenSSL is
    // involved.
    if (signature.size() != ED25519_SIGNATURE_SIZE) {
        return false;
    }
    const UniqueMdContext context(EVP_MD_CTX_new());
    // Failing to set up throws, so that false is kept for a signature that does not match.
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(&public_key)) != 1) {
        throw ed25519_error("the key cannot verify signatures");
    }
    // OpenSSL answers 1 only for a valid signature; 0 and negative error results both become
    // false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, size) == 1;
}

}  // namespace ondrel
