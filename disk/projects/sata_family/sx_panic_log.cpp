/*
 * Gives user and loader sessions one panic-log reader, so both use the same vendor command, size
 * buffer and no-text message.
 */
#include "disk/projects/sata_family/sx_panic_log.h"

#include "disk/disk_cmd.h"
#include "disk/projects/panic_log.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

namespace sx {

std::optional<std::string> panic_log(DiskBase& base)
{
    return read_panic_log(base, PanicLogReader{ATA_VU_PANIC_INFO, PANIC_SIZE_BUFFER, std::string(PANIC_NO_LOG_TEXT)});
}

}  // namespace sx

std::optional<std::string> SxUser::read_panic_log()
{
    return sx::panic_log(*base_);
}

}  // namespace ondrel
