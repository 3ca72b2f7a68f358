/*
 * Streams the encoder's output through a SealingStream into a ReplacingFile, so memory use does
 * not grow with the JSON text.
 */
#include "disk/analysis/sealed_json_file.h"

#include "disk/analysis/sealing_stream.h"
#include "utils/replacing_file.h"

#include <memory>

namespace ondrel {

namespace {

void seal_into(ReplacingFile& file, const nlohmann::ordered_json& record, const AesKey256& key)
{
    // Shared because the encoder keeps its own reference while finish() is still needed here after
    // the dump.
    auto output = std::make_shared<SealingStream>(file, key);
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
    // An exception while sealing skips this step, so the target is not replaced.
    file.commit();
}

}  // namespace ondrel
