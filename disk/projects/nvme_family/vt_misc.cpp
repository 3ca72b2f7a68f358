/*
 * Opens a session on a drive that runs loader firmware and carries out its jobs over the shared
 * base. The constructor identifies the drive, rejects it unless it is a loader, and then settles
 * the project. generation() later looks up that project's row, which decides whether the JFS calls
 * are allowed.
 */
#include "disk/projects/nvme_family/vt_misc.h"

#include "disk/disk_cmd.h"
#include "disk/errors.h"
#include "disk/projects/panic_log.h"
#include "disk/projects/nvme_family/vt_build_info.h"
#include "disk/projects/nvme_family/vt_generations.h"
#include "disk/projects/nvme_family/vt_jfs_log.h"
#include "disk/projects/nvme_family/vt_text.h"

#include <cstring>

namespace ondrel {

using namespace vt;

namespace {

constexpr std::size_t LOADER_PANIC_SIZE_BUFFER = 512;
constexpr std::size_t PIN_ANSWER_SIZE = 512;
constexpr int PIN_STATE_SUB = 11;

// A missing or non-text model name gives the empty string, which the constructor then rejects as
// not being a loader.
std::string model_name_of(const Record& identify)
{
    const Value* model = identify.find("model name");
    return model != nullptr && model->is_text() ? model->as_text() : std::string();
}

}  // namespace

std::string loader_project_from_model(const std::string& model_name)
{
    // Needs its own case, because the first two characters would give "VT".
    if (model_name == "VTNVME_P3LOADER") {
        return "P3";
    }
    return upper_ascii(utf8_characters(model_name, 0, 2));
}

VtLoader::VtLoader(std::unique_ptr<DiskBase> base) : DiskSession(std::move(base))
{
    idfy_ = base_->read_identify();
    const std::string model_name = model_name_of(idfy_);
    if (lower_ascii(model_name).find("loader") == std::string::npos) {
        throw report_tool_error("not loader disk");
    }
    Record information;
    // A drive that answers the build information is taken as P4. A failure here is not an error
    // for the caller: the model name then decides the project.
    try {
        information = read_firmware_info();
        project_ = "P4";
    } catch (const std::exception&) {
        information = Record();
        project_ = loader_project_from_model(model_name);
    }
    idfy_.set("project", project_);
    for (const RecordEntry& entry : information) {
        idfy_.set(entry.key, entry.value);
    }
    serial_number_ = idfy_.at("serial number").as_text();
}

Record VtLoader::read_firmware_info()
{
    return read_labelled_build_info(*base_, OtherFirmwareType::adds_empty_loader_keys);
}

void VtLoader::low_level_format(bool keep)
{
    base_->ctrl_vendor(NVME_VU_LOW_LEVEL_FORMAT, keep ? 1 : 0, 0);
}

std::optional<std::string> VtLoader::read_panic_log()
{
    // The qualifier is required, since the bare name would find this member, which takes no
    // arguments.
    return ondrel::read_panic_log(*base_,
                                  PanicLogReader{NVME_VU_PANIC_INFO, LOADER_PANIC_SIZE_BUFFER, PANIC_NO_LOG_TEXT});
}

std::uint32_t VtLoader::check_vendor_pin()
{
    Bytes answer(PIN_ANSWER_SIZE, 0);
    base_->read_vendor(NVME_VU_GET_DEVICE_INFO, PIN_STATE_SUB, 0, answer);
    std::uint32_t pin = 0;
    // Skips word 0 and copies bytes 4 to 7.
    std::memcpy(&pin, answer.data() + sizeof pin, sizeof pin);
    return pin;
}

void VtLoader::burn_firmware(const Bytes& file, const std::string& /*type*/, const std::string& version)
{
    base_->download_microcode(file, version);
}

void VtLoader::reboot()
{
    base_->ctrl_vendor(NVME_VU_REBOOT, 0, 0);
}

std::uint32_t VtLoader::read_jfs_log_size(int index)
{
    // Checked first, so a generation without JFS logs is sent no command.
    require_jfs_support(generation().jobs);
    return vt::read_jfs_log_size(*base_, index);
}

std::string VtLoader::read_jfs_log(int index, std::uint64_t offset, std::size_t length)
{
    require_jfs_support(generation().jobs);
    return vt::read_jfs_log(*base_, index, offset, length, JfsText::strict);
}

}  // namespace ondrel
