#include "disk/jobs/user_session.h"

#include "disk/disk_user.h"
#include "disk/projects/sata_family/sx_msic.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/projects/nvme_family/vt_misc.h"
#include "disk/projects/nvme_family/vt_user.h"
#include "disk/standard/text_decoding.h"

#include <algorithm>

namespace ondrel {

namespace {
template <typename Record>
DeviceConfiguration configuration_of(const Record& record)
{
    DeviceConfiguration configuration;
    configuration.channel_number = record.channel_number;
    configuration.ce_number = record.ce_number;
    configuration.lun_number = record.lun_number;
    configuration.block_number = record.block_number;
    configuration.plane_number = record.plane_number;
    configuration.page_number = record.page_number;
    configuration.page_size = record.page_size;
    configuration.spare_page_size = record.spare_page_size;
    configuration.bit_per_cell = record.bit_per_cell;
    configuration.total_raw_size = record.total_raw_size;
    std::copy(std::begin(record.flash_id), std::end(record.flash_id), configuration.flash_id.begin());
    configuration.board_config = board_config_text(record.config_id, sizeof record.config_id);
    configuration.die_number = record.die_number;
    configuration.au_size = record.au_size;
    configuration.raid_config = record.raid_config;
    return configuration;
}
}  // namespace

std::string board_config_text(const char* identifier, std::size_t size)
{
    const char* end = std::find(identifier, identifier + size, '\0');
    std::string text = decode_utf8_dropping(reinterpret_cast<const std::uint8_t*>(identifier),
                                            static_cast<std::size_t>(end - identifier));
    std::replace(text.begin(), text.end(), '\r', 'M');
    return text;
}

UserSession::UserSession(const std::string& path) : session_(DiskUser(path))
{
    vt_ = dynamic_cast<VtUser*>(session_.get());
    sx_ = dynamic_cast<SxUser*>(session_.get());
}

DeviceConfiguration UserSession::read_device_configuration_info()
{
    if (vt_ != nullptr) {
        return configuration_of(vt_->read_device_configuration_info());
    }
    return configuration_of(sx_->read_device_configuration_info());
}

void UserSession::write_identify(const std::string& target, const std::string& text)
{
    if (vt_ != nullptr) {
        vt_->write_identify(target, text);
    } else {
        sx_->write_identify(target, text);
    }
}

LoaderSession::LoaderSession(const std::string& path) : session_(DiskLoader(path))
{
    vt_ = dynamic_cast<VtLoader*>(session_.get());
    sx_ = dynamic_cast<SxLoader*>(session_.get());
}

std::uint32_t LoaderSession::check_vendor_pin()
{
    return vt_ != nullptr ? vt_->check_vendor_pin() : sx_->check_vendor_pin();
}

}  // namespace ondrel
