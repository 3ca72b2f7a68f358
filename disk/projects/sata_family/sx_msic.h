#pragma once
// Module `sx_msic`: the session for a SATA drive of the family running its loader. A loader
// answers vendor commands without the unlock and does not tell its generation.

#include "disk/projects/sata_family/sx_generations.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ondrel {

namespace sx {

// Model names of the family's loaders (a name must begin with one of them).
constexpr const char* LOADER_MODEL = "VELTRANE Loader";
constexpr const char* S6_LOADER_MODEL = "VTSATA_S6LOADER";

// True for the model names of the family's loaders.
bool is_loader_model(const std::string& model_name);

}  // namespace sx

class SxLoader : public DiskSession {
public:
    // Raises report_tool_error("not boot disk") unless the model name names a loader.
    explicit SxLoader(std::unique_ptr<DiskBase> base);

    bool is_loader() const override { return true; }

    void low_level_format(bool keep = false) override;
    void reboot() override;
    std::optional<std::string> read_panic_log() override;
    // The vendor pin state: non-zero when the boot pin is up.
    std::uint32_t check_vendor_pin();
    // kind: "loader", "userb", "opal", anything else is the user image.
    void burn_firmware(const Bytes& image, const std::string& kind);

    // The row shared by the family's loaders.
    const sx::SxGeneration& generation() const { return sx::sx_generation(project_, base_->driver().path()); }
};

}  // namespace ondrel
