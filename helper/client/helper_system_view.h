#pragma once
// The system view of a program that is not root: discovery reads the PCI tree, /dev, mounts and
// swap areas through ondrel-helper and asks it for the PCI remove and rescan writes (which it
// refuses for a device that holds a disk in use). It tells no device events: callers wait for a
// restarted drive in rounds.

#include "disk/platform/system_view.h"
#include "helper/client/helper_bus.h"

#include <memory>

namespace ondrel::helper {

class HelperSystemView : public SystemView {
public:
    explicit HelperSystemView(std::shared_ptr<HelperBus> bus) : bus_(std::move(bus)) {}

    std::string lspci() override;
    std::vector<MountEntry> mounts() override;
    bool exists(const std::string& path) override;
    std::optional<std::vector<std::string>> list_dir(const std::string& path) override;
    std::string resolve(const std::string& path) override;
    std::optional<DeviceNumber> file_system_device(const std::string& path) override;
    std::optional<DeviceNumber> block_node_device(const std::string& path) override;
    std::optional<std::vector<std::string>> swap_areas() override;
    // False when the write failed or the helper refused it (a disk in use below a removal); a
    // caller not authorised to rescan raises.
    bool write_file(const std::string& path, const std::string& text) override;

private:
    QVariantList call(const char* method, const QVariantList& arguments) const;
    std::shared_ptr<HelperBus> bus_;
};

}  // namespace ondrel::helper
