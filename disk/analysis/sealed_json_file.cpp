#include "disk/analysis/sealed_json_file.h"

#include "utils/aes_ecb.h"
#include "utils/disk_cipher.h"
#include "utils/replacing_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace ondrel {

namespace {

constexpr std::size_t block_size = 16;
// Plain text sealed and written at a time: large enough for full-speed writes, small beside
// the record.
constexpr std::size_t chunk_size = 1 << 20;

// Receives the JSON encoder's characters, seals every full chunk and appends it to the file.
class SealingOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    SealingOutput(ReplacingFile& file, const AesKey256& key) : file_(file), encryptor_(key, AesEcb::Direction::encrypt)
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
        const std::size_t padding = padding_length(static_cast<std::size_t>(file_.size()) + plain_.size());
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
        file_.write({reinterpret_cast<const char*>(sealed_.data()), size});
        plain_.erase(0, size);
    }

    ReplacingFile& file_;
    AesEcb encryptor_;
    std::string plain_;
    Bytes sealed_;
};

void seal_into(ReplacingFile& file, const nlohmann::ordered_json& record, const AesKey256& key)
{
    auto output = std::make_shared<SealingOutput>(file, key);
    nlohmann::detail::serializer<nlohmann::ordered_json> encoder(output, ' ',
                                                                 nlohmann::ordered_json::error_handler_t::replace);
    const bool pretty = false;
    const bool ascii_only = true;
    encoder.dump(record, pretty, ascii_only, 0);
    output->finish();
}

}  // namespace

void write_sealed_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key)
{
    ReplacingFile file(path);
    seal_into(file, record, key);
    file.commit();
}

}  // namespace ondrel
