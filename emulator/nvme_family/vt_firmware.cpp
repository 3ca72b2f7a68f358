/*
 * Runs the emulated drive's life cycle and routes its vendor commands to the handlers. Each
 * command goes through answer(), which picks the user or the loader command set from the current
 * mode, and the handlers build their replies from content and the running firmware's strings.
 * enter() is the one place that switches the mode, used by construction, restart and state restore
 * alike. Deleting the firmware or installing an image only changes user_firmware_present_; the
 * mode follows at the next reset().
 */
#include "emulator/nvme_family/vt_firmware.h"

#include "disk/disk_cmd.h"
#include "disk/standard/nvme_records.h"
#include "emulator/nvme_family/vt_vendor_reply.h"

namespace ondrel::emulator {

namespace {
// Bit 6 of the identify record's optional admin commands: 1 << 6 is 0x40.
constexpr std::uint16_t OACS_VPD = 0x0040;
constexpr int PIN_STATE_SUB = 11;
}  // namespace

// The base class always gets the user model name, and user_model_ copies it before enter() can put
// the loader's name into model_. A drive built in loader mode counts as having no user firmware,
// so plain restarts keep it in the loader until an image is installed.
VtDrive::VtDrive(VtProject project, VtMode mode, std::string serial, const Keys& secrets)
    : MakerNvmeDrive(std::move(serial), vt_model_name(project, VtMode::user), vt_default_firmware_version(project),
                     secrets),
      content(vt_default_content(project)), project_(project), mode_(mode),
      user_firmware_present_(mode == VtMode::user), user_model_(model_)
{
    set_configuration(vt_default_configuration(project));
    set_product_version(vt_default_product_version(project));
    enter(mode);
    // One handler serves all 256 codes and the mode is looked up per call, so enter() needs no new
    // registration. The handler holds `this`: the drive must stay at its address while it is in
    // use.
    for (int code = 0; code < 256; ++code) {
        on_vendor(code, -1, [this](const NvmeVendorCall& call) { return answer(call); });
    }
}

// Sets everything that depends on the mode together. Dropping the streams means that a table
// transfer begun before the switch cannot go on; the host has to send a new size query.
void VtDrive::enter(VtMode mode)
{
    mode_ = mode;
    model_ = mode == VtMode::user ? user_model_ : content.loader_model_name;
    needs_unlock = mode == VtMode::user;
    streams_.clear();
}

void VtDrive::reset()
{
    // Both values are taken before the base class resets, because afterwards product_version_ may
    // already be the one from the new image.
    const bool installs = commit_pending();
    const std::string product_version = product_version_;
    MakerNvmeDrive::reset();
    if (installs && product_version_.empty()) {
        product_version_ = product_version;  // a download without a product version keeps the old one
    }
    // mode_ is still the mode from before the restart here, since enter() runs further down; that
    // is how an image received by the loader is recognised.
    if (installs && mode_ == VtMode::loader) {
        user_firmware_present_ = true;
    }
    // The override works once and leaves user_firmware_present_ alone. With VtMode::loader set on
    // a drive that has its user firmware, the next restart ends in the loader and the one after it
    // in the user firmware again.
    if (mode_after_restart) {
        enter(*mode_after_restart);
        mode_after_restart.reset();
    } else {
        enter(user_firmware_present_ ? VtMode::user : VtMode::loader);
    }
}

std::optional<FirmwareState> VtDrive::firmware_state() const
{
    return FirmwareState{mode_ == VtMode::loader, firmware_, configuration_, product_version_};
}

// The saved state has no separate mark for the user firmware, so its presence is derived from the
// loader flag: a state saved in the loader stays in the loader at later restarts until an image is
// installed. enter() then sets the model name, the unlock and the streams to match.
void VtDrive::restore_firmware_state(const FirmwareState& state)
{
    firmware_ = state.firmware_version;
    configuration_ = state.configuration;
    product_version_ = state.product_version;
    user_firmware_present_ = !state.loader;
    enter(state.loader ? VtMode::loader : VtMode::user);
}

std::uint16_t VtDrive::identify_controller(std::uint8_t* data, std::size_t length)
{
    // Tests may change content at any time, so the bit is set or cleared anew at every identify;
    // the same goes for the loader's model name below.
    optional_admin_commands = content.vpd_supported ? (optional_admin_commands | OACS_VPD)
                                                    : static_cast<std::uint16_t>(optional_admin_commands & ~OACS_VPD);
    if (mode_ == VtMode::loader) {
        model_ = content.loader_model_name;
    }
    const std::uint16_t status = MakerNvmeDrive::identify_controller(data, length);
    // Written after the base class has filled the record, so that the product version is what
    // remains in the revision field.
    if (status == NVME_STATUS_SUCCESS) {
        put_padded(data + offsetof(NVME_ID_CTRL, fr), sizeof(NVME_ID_CTRL::fr), product_version_);
    }
    return status;
}

std::uint16_t VtDrive::answer(const NvmeVendorCall& call)
{
    return mode_ == VtMode::user ? answer_user(call) : answer_loader(call);
}

// The table is the same for every generation. Handlers of commands that only some generations
// know, such as k8_pec() or jfs_log(), look at the generation's row themselves and refuse.
std::uint16_t VtDrive::answer_user(const NvmeVendorCall& call)
{
    switch (call.code) {
    case NVME_VU_REBOOT:
        return reboot(call);
    case NVME_VU_LOW_LEVEL_FORMAT:
        return low_level_format(call);
    case NVME_VU_SET_DEVICE_INFO:
        return set_identity(call);
    case NVME_VU_GET_DEVICE_INFO:
        return device_info(call);
    case NVME_VU_READ_MEM:
        return read_memory(call);
    case NVME_VU_GET_PEC_ADDR:
        return pec_address(call);
    case NVME_VU_EVENT_LOG:
        return event_log(call);
    case NVME_VU_INTERNAL_SMART:
        return internal_smart(call);
    case NVME_VU_PANIC_INFO:
        return panic_log(call);
    case NVME_VU_BUILD_INFO:
        return build_info(call);
    case NVME_VU_DELETE_FILE:
        return delete_file(call);
    // vpd_supported only changes the identify bit; this command answers with the page either way.
    case NVME_VU_GET_VPD_INFO:
        return send(call, content.vpd);
    case NVME_VU_READ_JFS_LOG:
        return jfs_log(call);
    case NVME_VU_GET_PEC_VALUE:
        return pec_value(call);
    case NVME_VU_SAVE_PEC_TABLE:
        return save_pec_table(call);
    case NVME_VU_HEALTH_CONDITION:
        return health(call);
    case NVME_VU_MARK_BAD_BLOCK:
        return mark_bad_block(call);
    case NVME_VU_GET_SPB_MANAGER_INFO:
        return send_record(call, content.spb);
    case NVME_VU_GET_FTL_CONFIGURATION_INFO:
        return send_record(call, content.ftl);
    case NVME_VU_READ_CONSOLE_LOG:
        return console_log(call);
    case NVME_VU_GET_K8_PEC:
        return k8_pec(call);
    case NVME_VU_GET_P4_PEC:
        return p4_pec(call);
    case NVME_VU_GET_BBT:
        return bad_blocks(call);
    case NVME_VU_GET_DEVICE_CONFIGURATION_INFO:
        return configuration_info(call);
    default:
        return NVME_STATUS_INVALID_OPCODE;
    }
}

// The shared handlers behave as in user mode; what is not listed here, such as identity writes and
// the bad block tables, is an invalid opcode in the loader.
std::uint16_t VtDrive::answer_loader(const NvmeVendorCall& call)
{
    switch (call.code) {
    case NVME_VU_REBOOT:
        return reboot(call);
    case NVME_VU_LOW_LEVEL_FORMAT:
        return low_level_format(call);
    case NVME_VU_PANIC_INFO:
        return panic_log(call);
    case NVME_VU_GET_DEVICE_INFO:
        // The pin state is the one device information the loader gives; sub-command 3 with the
        // version record is refused here.
        return call.sub == PIN_STATE_SUB ? device_info(call) : NVME_STATUS_INVALID_FIELD;
    case NVME_VU_BUILD_INFO:
        // Only the loader of a generation that names its firmware in its identity reports its build.
        return generation().jobs.firmware_in_identify ? build_info(call) : NVME_STATUS_INVALID_OPCODE;
    case NVME_VU_READ_JFS_LOG:
        return jfs_log(call);
    default:
        return NVME_STATUS_INVALID_OPCODE;
    }
}

std::shared_ptr<VtDrive> make_vt_drive(VtProject project, VtMode mode, std::string serial, const Keys& secrets)
{
    return std::make_shared<VtDrive>(project, mode, std::move(serial), secrets);
}

}  // namespace ondrel::emulator
