// Every reader of a drive's answers, of both families and in both firmware modes, on hostile
// answers: a drive of the emulated bay answers as usual, then the data of every read it answers
// (but the unlock challenge, which would only stop the session at its start) is replaced by the
// fuzzer's bytes, one read after another. The readers answer a value or raise an error, as the
// jobs expect them to; no crash, no hang, no allocation past their bounds.
//
// Input: a byte that picks the drive, a byte that picks what is read and whether Identify (and,
// for ATA, the sense data) is replaced too, then the answers' bytes (zeros once they run out).
#include "demo/demo_bay.h"
#include "demo/demo_keys.h"
#include "disk/errors.h"
#include "disk/jobs/user_session.h"
#include "disk/platform/device_backend.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "disk/disk_cmd.h"
#include "emulator/virtual_clock.h"
#include "utils/clock.h"
#include "utils/installed_keys.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ondrel;

// Hands every request to the bay, then replaces what the drive sent with the fuzzer's bytes.
class HostileAnswers : public DeviceBackend {
public:
    explicit HostileAnswers(std::shared_ptr<DeviceBackend> drives) : drives_(std::move(drives)) {}

    void answer_with(const std::uint8_t* data, std::size_t size, bool identify_too)
    {
        data_ = data;
        size_ = size;
        used_ = 0;
        identify_too_ = identify_too;
    }

    int open_device(const std::string& name) override { return drives_->open_device(name); }
    void close_device(int handle) override { drives_->close_device(handle); }
    int ioctl(int handle, unsigned long request, void* record) override
    {
        const int result = drives_->ioctl(handle, request, record);
        if (request == NVME_IOCTL_ADMIN_CMD) {
            replace_nvme(*static_cast<NVME_PASS_THROUGH_CMD*>(record));
        } else if (request == SG_IO) {
            replace_ata(*static_cast<sg_io_hdr_t*>(record));
        }
        return result;
    }

private:
    void fill(void* buffer, std::size_t length)
    {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        const std::size_t taken = std::min(length, size_ - used_);
        std::memcpy(bytes, data_ + used_, taken);
        std::memset(bytes + taken, 0, length - taken);
        used_ += taken;
    }

    void replace_nvme(const NVME_PASS_THROUGH_CMD& command)
    {
        const bool reads = (command.opcode & 3) == 2 && command.addr != 0 && command.data_len != 0;
        const bool challenge = command.opcode == nvme::VENDOR_READ_OPCODE &&
                               (command.cdw12 >> 24) == static_cast<std::uint32_t>(NVME_VU_PLAIN_TEXT_VERFIY);
        const bool identify = command.opcode == NVME_ADMIN_IDENTIFY;
        if (reads && !challenge && (identify_too_ || !identify)) {
            fill(reinterpret_cast<void*>(static_cast<std::uintptr_t>(command.addr)), command.data_len);
        }
    }

    void replace_ata(const sg_io_hdr_t& header)
    {
        if (header.dxfer_direction != SG_DXFER_FROM_DEV || header.dxferp == nullptr || header.cmd_len < 12) {
            return;
        }
        const auto* cdb = static_cast<const std::uint8_t*>(header.cmdp);
        const bool long_block = header.cmd_len == 16;
        const std::uint8_t command = long_block ? cdb[14] : cdb[9];
        const bool challenge = command == ATA_VENDOR_COMMAND && long_block && cdb[3] == ATA_VU_PLAIN_TEXT_VERFIY;
        const bool identify = command == ATA_IDENTIFY_DEVICE;
        if (!challenge && (identify_too_ || !identify)) {
            fill(header.dxferp, header.dxfer_len);
            if (identify_too_ && header.sbp != nullptr) {
                fill(header.sbp, header.mx_sb_len);  // the ATA registers of the sense data too
            }
        }
    }

    std::shared_ptr<DeviceBackend> drives_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
    bool identify_too_ = false;
};

struct Bench {
    std::shared_ptr<emulator::DriveBay> bay;
    std::shared_ptr<HostileAnswers> answers;
    std::vector<std::string> user_nodes;
    std::vector<std::string> loader_nodes;
};

Bench& bench()
{
    static Bench made = [] {
        Bench fresh;
        install_clock(std::make_shared<emulator::VirtualClock>());
        const Keys keys = emulator::demo_keys();
        install_keys(keys);
        fresh.bay = emulator::make_demo_bay(keys);
        fresh.bay->install();
        fresh.bay->for_each_drive([&fresh](emulator::VirtualDrive& drive) {
            const auto state = drive.firmware_state();
            const std::string node = fresh.bay->node_of(drive);
            if (state && !node.empty()) {
                (state->loader ? fresh.loader_nodes : fresh.user_nodes).push_back(node);
            }
        });
        fresh.answers = std::make_shared<HostileAnswers>(device_backend());
        install_device_backend(fresh.answers);
        return fresh;
    }();
    return made;
}

using UserRead = std::function<void(FamilyUser&)>;

const std::vector<UserRead>& user_reads()
{
    static const std::vector<UserRead> reads = {
        [](FamilyUser& drive) { drive.read_device_configuration_info(); },
        [](FamilyUser& drive) { drive.read_build_info(); },
        [](FamilyUser& drive) { drive.read_device_facts(); },
        [](FamilyUser& drive) { drive.read_smart(); },
        [](FamilyUser& drive) { drive.read_health(); },
        [](FamilyUser& drive) { drive.read_ftl_configuration(); },
        [](FamilyUser& drive) { drive.read_vpd(); },
        [](FamilyUser& drive) { drive.read_spb_manager(); },
        [](FamilyUser& drive) { drive.read_factory_bbt(); },
        [](FamilyUser& drive) { drive.read_total_bbt(); },
        [](FamilyUser& drive) { drive.read_grown_bbt(); },
        [](FamilyUser& drive) { drive.read_pec_table(); },
        [](FamilyUser& drive) { drive.read_pec_extremes(); },
        [](FamilyUser& drive) { drive.read_pec_overview(); },
        [](FamilyUser& drive) { drive.read_event_log(); },
        [](FamilyUser& drive) { drive.read_unecc_table(); },
        [](FamilyUser& drive) { drive.read_die_table(); },
        [](FamilyUser& drive) { drive.read_console_log(0); },
        [](FamilyUser& drive) {
            const std::uint32_t size = drive.read_jfs_log_size(0);
            drive.read_jfs_log(0, 0, std::min<std::uint32_t>(size, 1u << 16));
        },
    };
    return reads;
}

// What a job does with a drive that answers nonsense: it catches the failure and reports it. A
// failure to allocate is no answer to nonsense but a reader that trusted a size: that is a find.
void read_guarded(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::bad_alloc&) {
        __builtin_trap();
    } catch (const std::length_error&) {
        __builtin_trap();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    Bench& bay = bench();
    const bool loader = (data[1] & 0x40) != 0;
    const auto& nodes = loader ? bay.loader_nodes : bay.user_nodes;
    if (nodes.empty()) {
        return 0;
    }
    const std::string& node = nodes[data[0] % nodes.size()];
    bay.answers->answer_with(data + 2, size - 2, (data[1] & 0x80) != 0);
    const std::size_t pick = data[1] & 0x3F;
    if (loader) {
        read_guarded([&] {
            LoaderSession session(node);
            if (pick % 2 == 0) {
                session.family().check_vendor_pin();
            } else {
                const std::uint32_t length = session.family().read_jfs_log_size(0);
                session.family().read_jfs_log(0, 0, std::min<std::uint32_t>(length, 1u << 16));
            }
        });
    } else {
        read_guarded([&] {
            UserSession session(node);
            user_reads()[pick % user_reads().size()](session.family());
        });
    }
    return 0;
}
