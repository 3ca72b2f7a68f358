#include "disk/analysis/analysis_archive.h"

#include "disk/analysis/sealed_json_file.h"
#include "utils/local_date.h"
#include "utils/safe_file_name.h"

namespace ondrel {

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

std::filesystem::path archive_folder(const std::filesystem::path& base, std::chrono::system_clock::time_point when)
{
    return base / "analyze" / ("VDA-" + local_date_text(when));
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

}  // namespace ondrel
