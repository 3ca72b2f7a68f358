#pragma once
// Module `vt_misc`: the session of an NVMe drive of the maker that runs its loader firmware.
// It opens only drives whose model name contains "loader" (any letter case), sends no unlock,
// and learns the project from the firmware information ("P4" when the loader answers it) or
// from the model name.

#include "disk/projects/nvme_family/vt_generations.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ondrel {

class VtLoader : public DiskSession {
public:
    explicit VtLoader(std::unique_ptr<DiskBase> base);

    bool is_loader() const override { return true; }

    // The labelled build information without fallback: any failure is the caller's.
    Record read_firmware_info();
    // No reboot follows.
    void low_level_format(bool keep = false) override;
    // The panic text, PANIC_NO_LOG_TEXT when the log holds no text section, or nothing.
    std::optional<std::string> read_panic_log() override;
    // Word 1 of the pin-state answer: non-zero when the vendor (boot) pin is up.
    std::uint32_t check_vendor_pin();
    // The firmware download with `version`; `type` ("user" or "loader") changes nothing.
    void burn_firmware(const Bytes& file, const std::string& type, const std::string& version = "");
    void reboot() override;

    // Generations with JFS logs only (not_supported_error("Not Support") otherwise). The text
    // keeps NUL characters and invalid UTF-8 fails.
    std::uint32_t read_jfs_log_size(int index);
    std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length);

    // The row of the drive's generation; report_tool_error for a project without one.
    const vt::VtGeneration& generation() const { return vt::vt_generation(project_, base_->driver().path()); }
};

// The project of a loader whose firmware information cannot be read: "P3" for the model name
// "VTNVME_P3LOADER", otherwise its first two characters upper-cased.
std::string loader_project_from_model(const std::string& model_name);

}  // namespace ondrel
