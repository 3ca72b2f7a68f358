// The family views of the maker's NVMe drives.

#include "disk/errors.h"
#include "disk/jobs/answer_records.h"
#include "disk/jobs/family_session.h"
#include "disk/projects/nvme_family/vt_misc.h"
#include "disk/projects/nvme_family/vt_user.h"

#include <variant>

namespace ondrel {

namespace {

// The version that travels with an image, where the generation carries one.
std::string carried_version(const Generation& generation, const std::string& version)
{
    return generation.image_carries_version ? version : std::string();
}

void add_entries(Record& to, const Record& from)
{
    for (const auto& entry : from) {
        to.set(entry.key, entry.value);
    }
}

class NvmeUser final : public FamilyUser {
public:
    explicit NvmeUser(VtUser& user) : user_(user) {}

    DiskSession& session() override { return user_; }
    const Generation& generation() const override { return user_.generation().jobs; }

    DeviceConfiguration read_device_configuration_info() override
    {
        return configuration_of(user_.read_device_configuration_info());
    }
    void write_identify(const std::string& target, const std::string& text) override
    {
        user_.write_identify(target, text);
    }
    Record read_build_info() override { return user_.read_build_info(); }
    Record read_device_facts() override
    {
        const Record device = user_.read_device_info();
        return Record{{"mcu version", device.at("mcu version")}, {"TCG OPAL support or not", device.at("support")}};
    }
    Record read_smart() override
    {
        Record record;
        record.set("type", "NVME");
        record.set("standard smart", nvme_standard_smart(std::get<NVME_STANDARD_SMART_STRUCT>(user_.read_smart())));
        if (generation().smart_snapshots) {
            for (const Record& snapshot : {user_.read_runtime_smart(), user_.read_last_time_smart(),
                                           user_.read_total_smart(), user_.read_life_time_smart()}) {
                add_entries(record, snapshot);
            }
        }
        add_entries(record, user_.read_internal_smart());
        return record;
    }
    std::string read_health() override { return user_.health_conditon(); }
    Record read_ftl_configuration() override { return ftl_record(user_.get_ftl_configuration_info()); }
    std::optional<Bytes> read_vpd() override
    {
        if (user_.read_identify().at("support vpd").as_int() == 0) {
            return std::nullopt;
        }
        return user_.get_get_vpd_info();
    }
    Record read_spb_manager() override { return spb_record(user_.get_spb_manager_information()); }

    Value read_factory_bbt() override { return user_.read_factory_bbt(); }
    Value read_total_bbt() override { return user_.read_total_bbt(); }
    Value read_grown_bbt() override { return user_.read_grown_bbt(); }
    Value read_pec_table() override { return user_.read_pec_table(); }
    PecExtremes read_pec_extremes() override
    {
        return {user_.get_min_pec_value(), user_.get_max_pec_value(), user_.get_average_pec_value()};
    }
    Record read_pec_overview() override { return pec_overview(user_.read_pec_overview()); }
    Record read_event_log() override { return user_.read_event_log(); }
    Value read_unecc_table() override { return user_.read_unecc_table(); }
    Value read_die_table() override { return user_.read_die_table(); }

    std::pair<bool, std::string> read_console_log(std::uint64_t offset) override
    {
        return user_.read_console_log(offset);
    }
    std::uint32_t read_jfs_log_size(int index) override { return user_.read_jfs_log_size(index); }
    std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length) override
    {
        return user_.read_jfs_log(index, offset, length);
    }

    void delete_user_firmware() override { user_.delete_file("user"); }
    void take_loader_image(const Bytes& image) override { user_.download_microcode(image); }
    void take_user_image(const Bytes& image, const std::string& version) override
    {
        user_.download_microcode(image, carried_version(generation(), version));
    }
    // The user firmware of this family takes images only through the download command.
    void burn_user_image(const Bytes&, const std::string&) override { throw not_supported_error(); }
    void save_pec_table() override { user_.save_pec_table(); }
    void mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush) override
    {
        user_.mark_bad_block(die, plane, block, flush);
    }

private:
    VtUser& user_;
};

class NvmeLoader final : public FamilyLoader {
public:
    explicit NvmeLoader(VtLoader& loader) : loader_(loader) {}

    DiskSession& session() override { return loader_; }
    const Generation& generation() const override { return loader_.generation().jobs; }
    std::uint32_t check_vendor_pin() override { return loader_.check_vendor_pin(); }
    std::uint32_t read_jfs_log_size(int index) override { return loader_.read_jfs_log_size(index); }
    std::string read_jfs_log(int index, std::uint64_t offset, std::size_t length) override
    {
        return loader_.read_jfs_log(index, offset, length);
    }
    void burn_user_image(const Bytes& image, const std::string& version) override
    {
        loader_.burn_firmware(image, "user", carried_version(generation(), version));
    }

private:
    VtLoader& loader_;
};

}  // namespace

std::unique_ptr<FamilyUser> nvme_family_user(DiskSession& session)
{
    return family_view<NvmeUser, VtUser, FamilyUser>(session);
}

std::unique_ptr<FamilyLoader> nvme_family_loader(DiskSession& session)
{
    return family_view<NvmeLoader, VtLoader, FamilyLoader>(session);
}

}  // namespace ondrel
