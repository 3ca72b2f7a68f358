#include "disk/analysis/analysis_archive.h"

#include "disk/analysis/sealed_json_file.h"
#include "disk/analysis/sealing_stream.h"
#include "utils/json_string_stream.h"
#include "utils/local_date.h"
#include "utils/replacing_file.h"
#include "utils/safe_file_name.h"

#include <memory>
#include <stdexcept>

namespace ondrel {

namespace {

constexpr const char* JOURNAL_TEXT_KEY = "info";
// The journal is read back and escaped this much at a time: small enough that every buffer on
// the way is reused rather than mapped afresh for each piece.
constexpr std::size_t JOURNAL_READ_PIECE = 32768;

// The compact JSON encoder of the sealed files (non-ASCII escaped, ill-formed UTF-8 replaced),
// writing into a sealing stream one value at a time.
class RecordEncoder {
public:
    explicit RecordEncoder(std::shared_ptr<SealingStream> output)
        : output_(output), encoder_(std::move(output), ' ', nlohmann::ordered_json::error_handler_t::replace)
    {}

    void value(const nlohmann::ordered_json& value)
    {
        const bool pretty = false;
        const bool ascii_only = true;
        encoder_.dump(value, pretty, ascii_only, 0);
    }
    void key(const std::string& key)
    {
        value(nlohmann::ordered_json(key));
        output_->write_character(':');
    }
    void text(char c) { output_->write_character(c); }
    SealingStream& output() { return *output_; }

private:
    std::shared_ptr<SealingStream> output_;
    nlohmann::detail::serializer<nlohmann::ordered_json> encoder_;
};

// The spool's text as a JSON string, escaped a piece at a time.
void encode_journal_text(RecordEncoder& encoder, const JournalSpool& journal)
{
    encoder.text('"');
    JsonStringBodyStream body([&encoder](std::string_view escaped) { encoder.output().write(escaped); });
    journal.read([&body](std::string_view piece) { body.write(piece); }, JOURNAL_READ_PIECE);
    body.finish();
    encoder.text('"');
}

// An object entry by entry as the encoder writes it whole ({"key":value,...}), the value of
// `streamed_key` written by `stream` instead of the encoder.
template <typename Stream>
void encode_object(RecordEncoder& encoder, const nlohmann::ordered_json& object, const std::string& streamed_key,
                   const Stream& stream)
{
    encoder.text('{');
    bool first = true;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (!first) {
            encoder.text(',');
        }
        first = false;
        encoder.key(entry.key());
        if (entry.key() == streamed_key) {
            stream(entry.value());
        } else {
            encoder.value(entry.value());
        }
    }
    encoder.text('}');
}

}  // namespace

nlohmann::ordered_json start_analysis_record(const std::string& serial_number, const std::string& analyzed_tool)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["version"] = ARCHIVE_FORMAT_VERSION;
    record["serial number"] = serial_number;
    record["analyzed tool"] = analyzed_tool;
    return record;
}

nlohmann::ordered_json analysis_answer(int code, std::string text)
{
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["error"] = code;
    answer["info"] = std::move(text);
    return answer;
}

std::filesystem::path archive_root(const std::filesystem::path& base)
{
    return base / "analyze";
}

std::filesystem::path archive_folder(const std::filesystem::path& base, std::chrono::system_clock::time_point when)
{
    return archive_root(base) / ("VDA-" + local_date_text(when));
}

std::filesystem::path archive_path(const std::filesystem::path& base, const std::string& serial_number,
                                   std::chrono::system_clock::time_point when)
{
    return archive_folder(base, when) / safe_file_name(serial_number + ".vda");
}

void write_analysis_archive(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const AesKey256& key)
{
    write_sealed_json_file(path, record, key);
}

void write_analysis_archive(const std::filesystem::path& path, const nlohmann::ordered_json& record,
                            const JournalSpool& journal, const AesKey256& key)
{
    const auto answer = record.find(JOURNAL_KEY);
    if (answer == record.end() || !answer->is_object()) {
        throw std::invalid_argument("the analysis record holds no journal answer");
    }
    ReplacingFile file(path);
    RecordEncoder encoder(std::make_shared<SealingStream>(file, key));
    encode_object(encoder, record, JOURNAL_KEY, [&](const nlohmann::ordered_json& journal_answer) {
        encode_object(encoder, journal_answer, JOURNAL_TEXT_KEY,
                      [&](const nlohmann::ordered_json&) { encode_journal_text(encoder, journal); });
    });
    encoder.output().finish();
    file.commit();
}

}  // namespace ondrel
