/*
 * Holds the process-wide device back-end and system view, each in a slot that starts with a
 * placeholder and is replaced by an install call. Slots are read and written through the atomic
 * shared_ptr functions, so an install may run while other threads fetch. A fetched pointer keeps
 * its object alive after a replacement, so code that holds one goes on using the old object until
 * it fetches again.
 */
#include "disk/platform/device_backend.h"
#include "disk/platform/system_view.h"

#include <stdexcept>

namespace ondrel {

// Nothing touches the machine until a program installs its seams: the product installs the
// Linux ones at start-up, tests and the demo install the emulated bay. A forgotten install
// fails loudly instead of scanning a real PCI bus.
namespace {
[[noreturn]] void not_installed(const char* what)
{
    throw std::logic_error(std::string("no ") + what + " installed");
}

class UninstalledBackend : public DeviceBackend {
public:
    int open_device(const std::string&) override { not_installed("device back-end"); }
    // open_device never hands out a handle here, so there is nothing to close, and cleanup code
    // can call this without raising an exception.
    void close_device(int) override {}
    int ioctl(int, unsigned long, void*) override { not_installed("device back-end"); }
};

class UninstalledView : public SystemView {
public:
    std::string lspci() override { not_installed("system view"); }
    std::vector<MountEntry> mounts() override { not_installed("system view"); }
    bool exists(const std::string&) override { not_installed("system view"); }
    std::optional<std::vector<std::string>> list_dir(const std::string&) override { not_installed("system view"); }
    std::string resolve(const std::string&) override { not_installed("system view"); }
    std::optional<DeviceNumber> file_system_device(const std::string&) override { not_installed("system view"); }
    std::optional<DeviceNumber> block_node_device(const std::string&) override { not_installed("system view"); }
    std::optional<std::vector<std::string>> swap_areas() override { not_installed("system view"); }
    bool write_file(const std::string&, const std::string&) override { not_installed("system view"); }
    // Replaces the base class's default of no watch, which would make a forgotten install look
    // like a view without events.
    std::unique_ptr<DeviceEventWatch> watch_device_events() override { not_installed("system view"); }
};

std::shared_ptr<DeviceBackend>& backend_slot()
{
    // Built on first use, so the slot is ready even when another file's static initialiser asks
    // for it.
    static std::shared_ptr<DeviceBackend> slot = std::make_shared<UninstalledBackend>();
    return slot;
}

std::shared_ptr<SystemView>& view_slot()
{
    static std::shared_ptr<SystemView> slot = std::make_shared<UninstalledView>();
    return slot;
}
}  // namespace

std::shared_ptr<DeviceBackend> device_backend()
{
    return std::atomic_load(&backend_slot());
}

void install_device_backend(std::shared_ptr<DeviceBackend> backend)
{
    std::atomic_store(&backend_slot(), std::move(backend));
}

std::shared_ptr<SystemView> system_view()
{
    return std::atomic_load(&view_slot());
}

void install_system_view(std::shared_ptr<SystemView> view)
{
    std::atomic_store(&view_slot(), std::move(view));
}

}  // namespace ondrel
