#include "disk/projects/sata_family/sx_identity_write.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_user.h"

#include <algorithm>

namespace ondrel {

namespace sx {

namespace {
std::size_t characters_in(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}
}  // namespace

IdentityField identity_field(const std::string& target)
{
    if (target == "serial number") {
        return {20, 2};
    }
    if (target == "model name") {
        return {40, 1};
    }
    if (target == "product version") {
        return {8, 0};
    }
    throw report_tool_error("invaild parameter");
}

Bytes identity_page(const IdentityField& field, const std::string& text)
{
    std::string padded = text;
    const std::size_t characters = characters_in(text);
    if (characters < field.length) {
        padded.append(field.length - characters, ' ');
    }
    if (padded.size() > IDENTITY_PAGE) {
        throw report_tool_error("identity text longer than " + std::to_string(IDENTITY_PAGE) + " bytes");
    }
    Bytes page(IDENTITY_PAGE, 0);
    std::copy(padded.begin(), padded.end(), page.begin());
    for (std::size_t i = 0; i + 1 < field.length; i += 2) {
        std::swap(page[i], page[i + 1]);
    }
    return page;
}

}  // namespace sx

void SxUser::write_identify(const std::string& target, const std::string& text)
{
    const sx::IdentityField field = sx::identity_field(target);
    Bytes page = sx::identity_page(field, text);
    base_->write_vendor(ATA_VU_SET_DEVICE_INFO, field.sub_command, 0, page);
}

}  // namespace ondrel
