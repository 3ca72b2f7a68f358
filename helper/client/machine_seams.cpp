/*
 * Chooses once, by effective user, how the process reaches drives and system information: directly
 * as root, otherwise through ondrel-helper. Both seams are installed together and, without root,
 * share one bus connection object, which lives as long as either holds it. The returned text tells
 * which way was chosen.
 */
#include "helper/client/machine_seams.h"

#include "disk/platform/device_backend.h"
#include "disk/platform/linux/linux_device_backend.h"
#include "disk/platform/linux/linux_system_view.h"
#include "disk/platform/system_view.h"
#include "helper/client/helper_bus.h"
#include "helper/client/helper_device_backend.h"
#include "helper/client/helper_system_view.h"

#include <memory>
#include <unistd.h>

namespace ondrel::helper {

std::string install_machine_seams()
{
    if (::geteuid() == 0) {
        install_device_backend(std::make_shared<LinuxDeviceBackend>());
        install_system_view(std::make_shared<LinuxSystemView>());
        return "INFO: running as root: drives are reached directly";
    }
    const auto bus = HelperBus::system_bus();
    install_device_backend(std::make_shared<HelperDeviceBackend>(bus));
    install_system_view(std::make_shared<HelperSystemView>(bus));
    return "INFO: not running as root: drives are reached through ondrel-helper";
}

}  // namespace ondrel::helper
