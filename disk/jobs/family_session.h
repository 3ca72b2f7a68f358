#pragma once
// What the jobs ask of a drive, whatever its family: one interface for a drive in user mode and
// one for a drive in its loader, each implemented once per family (nvme_family_session.cpp,
// sata_family_session.cpp). Answers come in the shapes the job answers use. An operation the
// family does not have raises not_supported_error; whether a generation offers it at all is in
// its row (`generation()`), which the jobs read first.

#include "disk/generation.h"
#include "disk/jobs/device_configuration.h"
#include "disk/record/value.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ondrel {

// A session that can take a user image in the loader stage of a download.
class ImageTaker {
public:
    virtual ~ImageTaker() = default;
    virtual DiskSession& session() = 0;
    // Writes the user image; `version` travels with it where the generation carries one.
    virtual void burn_user_image(const Bytes& image, const std::string& version) = 0;
};

struct PecExtremes {
    int min = 0;
    int max = 0;
    int average = 0;
};

class FamilyUser : public ImageTaker {
public:
    virtual const Generation& generation() const = 0;

    // Information.
    virtual DeviceConfiguration read_device_configuration_info() = 0;
    virtual void write_identify(const std::string& target, const std::string& text) = 0;
    // "firmware type", "firmware branch", "firmware compile time" and what else the drive tells.
    virtual Record read_build_info() = 0;
    // What the full disk information adds from the device information (empty where none).
    virtual Record read_device_facts() = 0;
    // The "smart" answer: the standard SMART record, the snapshots, the internal SMART rows.
    virtual Record read_smart() = 0;
    virtual std::string read_health() = 0;
    virtual Record read_ftl_configuration() = 0;
    // The vital product data, or nothing when the drive has none.
    virtual std::optional<Bytes> read_vpd() = 0;
    virtual Record read_spb_manager() = 0;

    // Tables.
    virtual Value read_factory_bbt() = 0;
    virtual Value read_total_bbt() = 0;
    virtual Value read_grown_bbt() = 0;
    virtual Value read_pec_table() = 0;
    virtual PecExtremes read_pec_extremes() = 0;
    virtual Record read_pec_overview() = 0;
    virtual Record read_event_log() = 0;
    virtual Value read_unecc_table() = 0;
    // A list of {"chn", "dev", "lun"}.
    virtual Value read_die_table() = 0;

    // Running logs.
    // (finished, text) of the console-log piece at the running `offset`.
    virtual std::pair<bool, std::string> read_console_log(std::uint64_t offset) = 0;
    virtual std::uint32_t read_jfs_log_size(int index) = 0;
    virtual std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length) = 0;

    // Firmware and maintenance.
    virtual void delete_user_firmware() = 0;
    // The loader image, taken by the running user firmware.
    virtual void take_loader_image(const Bytes& image) = 0;
    // The user image, taken by the running user firmware.
    virtual void take_user_image(const Bytes& image, const std::string& version) = 0;
    virtual void save_pec_table() = 0;
    virtual void mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush) = 0;
};

class FamilyLoader : public ImageTaker {
public:
    virtual const Generation& generation() const = 0;
    // Non-zero when the vendor (boot) pin is up.
    virtual std::uint32_t check_vendor_pin() = 0;
    virtual std::uint32_t read_jfs_log_size(int index) = 0;
    virtual std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length) = 0;
};

// The family view of an open session; the only place that tells the families apart.
std::unique_ptr<FamilyUser> family_user_of(DiskSession& session);
std::unique_ptr<FamilyLoader> family_loader_of(DiskSession& session);

// The view `View` of a session of class `Session`, or nullptr when the session is of another class.
template <typename View, typename Session, typename Interface>
std::unique_ptr<Interface> family_view(DiskSession& session)
{
    auto* family_session = dynamic_cast<Session*>(&session);
    return family_session != nullptr ? std::make_unique<View>(*family_session) : nullptr;
}

// Each family's views (nullptr when the session is of another family).
std::unique_ptr<FamilyUser> nvme_family_user(DiskSession& session);
std::unique_ptr<FamilyLoader> nvme_family_loader(DiskSession& session);
std::unique_ptr<FamilyUser> sata_family_user(DiskSession& session);
std::unique_ptr<FamilyLoader> sata_family_loader(DiskSession& session);

}  // namespace ondrel
