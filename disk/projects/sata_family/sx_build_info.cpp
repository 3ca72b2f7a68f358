#include "disk/projects/sata_family/sx_build_info.h"

#include "disk/disk_cmd.h"
#include "disk/projects/build_info_text.h"
#include "disk/projects/record_limits.h"
#include "disk/projects/sata_family/sx_registers.h"
#include "disk/projects/sata_family/sx_text_lines.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/standard/text_decoding.h"

namespace ondrel {

namespace sx {

namespace {
constexpr const char* VERSION_PREFIX = "* Version:";
constexpr const char* COMPILING_PREFIX = "* Compiling time:";
constexpr const char* BLANKS = BUILD_INFO_BLANKS;

void take_tagged_line(Record& record, const std::string& line)
{
    if (starts_with(line, VERSION_PREFIX)) {
        record.set("firmware type", strip_leading(line.substr(std::string(VERSION_PREFIX).size()), BLANKS));
    } else if (starts_with(line, COMPILING_PREFIX)) {
        record.set("firmware compile time", strip_leading(line.substr(std::string(COMPILING_PREFIX).size()), BLANKS));
    }
}
}  // namespace

Record build_info_record(const std::string& text)
{
    const std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) {
        throw report_tool_error("empty build information");
    }
    Record record;
    record.set("firmware branch", strip_leading(lines.front(), std::string("*") + BLANKS));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        take_tagged_line(record, lines[i]);
    }
    return record;
}

}  // namespace sx

Record SxUser::read_build_info()
{
    ATA_TASKFILE registers{};
    base_->ctrl_vendor(ATA_VU_BUILD_INFO, 0, 0, &registers);
    const std::size_t size = sx::register_size(registers);
    if (size == 0) {
        throw report_tool_error("empty build information");
    }
    limits::require_at_most(base_->driver().path(), "build information size", size, limits::DRIVE_TEXT_BYTES);
    Bytes text(base_->disk().aligned(size), 0);
    base_->read_vendor(ATA_VU_READ_MEM, 0, sx::register_address(registers), text);
    return sx::build_info_record(decode_utf8_strict(text.data(), size - 1));
}

}  // namespace ondrel
