/*
 * Opens and runs a session on a drive in loader mode. The constructor accepts the drive by its
 * model name, then takes the serial number from the identify record and a fixed project name, as
 * no generation can be read here. The other methods each send their request through base_.
 */
#include "disk/projects/sata_family/sx_msic.h"

#include "disk/disk_cmd.h"
#include "disk/projects/sata_family/sx_burn.h"
#include "disk/projects/sata_family/sx_panic_log.h"
#include "disk/projects/sata_family/sx_project.h"

#include <cstring>

namespace ondrel {

namespace {
constexpr int VENDOR_PIN = 11;
constexpr std::size_t PIN_PAGE = 512;
constexpr std::size_t PIN_OFFSET = 4;

bool begins_with(const std::string& text, const char* prefix)
{
    // Text shorter than the prefix compares unequal: "VELTRANE" does not pass for "VELTRANE
    // Loader".
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
}  // namespace

bool sx::is_loader_model(const std::string& model_name)
{
    return begins_with(model_name, LOADER_MODEL) || begins_with(model_name, S6_LOADER_MODEL);
}

SxLoader::SxLoader(std::unique_ptr<DiskBase> base) : DiskSession(std::move(base))
{
    idfy_ = read_identify();
    const Value* model = idfy_.find("model name");
    // A missing or non-text model name is refused like a foreign one; the order keeps as_text()
    // off both.
    if (model == nullptr || !model->is_text() || !sx::is_loader_model(model->as_text())) {
        throw report_tool_error("not boot disk");
    }
    serial_number_ = idfy_.at("serial number").as_text();
    project_ = sx::LOADER_PROJECT;
    idfy_.set("project", project_);
}

void SxLoader::low_level_format(bool keep)
{
    base_->ctrl_vendor(ATA_VU_LOW_LEVEL_FORMAT, keep ? 1 : 0, 0);
}

void SxLoader::reboot()
{
    base_->ctrl_vendor(ATA_VU_REBOOT, 0, 0);
}

std::optional<std::string> SxLoader::read_panic_log()
{
    return sx::panic_log(*base_);
}

std::uint32_t SxLoader::check_vendor_pin()
{
    Bytes page(PIN_PAGE, 0);
    base_->read_vendor(ATA_VU_INTERNEL_VERSION, VENDOR_PIN, 0, page);
    std::uint32_t pin = 0;
    // The pin is bytes 4 to 7 of the page.
    std::memcpy(&pin, page.data() + PIN_OFFSET, sizeof pin);
    return pin;
}

void SxLoader::burn_firmware(const Bytes& image, const std::string& kind)
{
    sx::burn_firmware_image(*base_, image, kind);
}

}  // namespace ondrel
