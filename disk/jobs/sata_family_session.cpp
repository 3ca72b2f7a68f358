// The family views of the maker's SATA drives.

#include "disk/errors.h"
#include "disk/jobs/answer_records.h"
#include "disk/jobs/family_session.h"
#include "disk/projects/sata_family/sx_msic.h"
#include "disk/projects/sata_family/sx_user.h"

namespace ondrel {

namespace {

class SataUser final : public FamilyUser {
public:
    explicit SataUser(SxUser& user) : user_(user) {}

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
    Record read_device_facts() override { return Record(); }
    Record read_smart() override
    {
        Record record;
        record.set("standard smart", ata_standard_smart(user_.read_smart()));
        for (const auto& entry : user_.read_internal_smart()) {
            record.set(entry.key, entry.value);
        }
        return record;
    }
    std::string read_health() override { return user_.health_conditon(); }
    Record read_ftl_configuration() override { throw not_supported_error(); }
    std::optional<Bytes> read_vpd() override { return std::nullopt; }
    Record read_spb_manager() override { throw not_supported_error(); }

    Value read_factory_bbt() override { return Value(user_.read_factory_bbt()); }
    Value read_total_bbt() override { return Value(user_.read_total_bbt()); }
    Value read_grown_bbt() override { throw not_supported_error(); }
    Value read_pec_table() override { return user_.read_pec_table(); }
    PecExtremes read_pec_extremes() override
    {
        return {user_.get_min_pec_value(), user_.get_max_pec_value(), user_.get_average_pec_value()};
    }
    Record read_pec_overview() override { throw not_supported_error(); }
    Record read_event_log() override { return user_.read_event_log(); }
    Value read_unecc_table() override { return user_.read_unecc_table(); }
    Value read_die_table() override
    {
        Items dies;
        for (const auto& die : user_.read_die_table()) {
            dies.emplace_back(Record{{"chn", die.chn}, {"dev", die.dev}, {"lun", die.lun}});
        }
        return Value::list(std::move(dies));
    }

    std::pair<bool, std::string> read_console_log(std::uint64_t) override { throw not_supported_error(); }
    std::uint32_t read_jfs_log_size(int) override { throw not_supported_error(); }
    std::string read_jfs_log(int, std::uint64_t, std::size_t) override { throw not_supported_error(); }

    void delete_user_firmware() override { user_.delete_file("user"); }
    void take_loader_image(const Bytes& image) override { user_.burn_firmware(image, "loader"); }
    // The family's images carry no version.
    void take_user_image(const Bytes& image, const std::string&) override { user_.download_microcode(image); }
    void burn_user_image(const Bytes& image, const std::string&) override { user_.burn_firmware(image, "user"); }
    void save_pec_table() override { user_.save_pec_table(); }
    void mark_bad_block(std::uint32_t die, std::uint32_t plane, std::uint32_t block, bool flush) override
    {
        user_.mark_bad_block(die, plane, block, flush);
    }

private:
    SxUser& user_;
};

class SataLoader final : public FamilyLoader {
public:
    explicit SataLoader(SxLoader& loader) : loader_(loader) {}

    DiskSession& session() override { return loader_; }
    const Generation& generation() const override { return loader_.generation().jobs; }
    std::uint32_t check_vendor_pin() override { return loader_.check_vendor_pin(); }
    std::uint32_t read_jfs_log_size(int) override { throw not_supported_error(); }
    std::string read_jfs_log(int, std::uint64_t, std::size_t) override { throw not_supported_error(); }
    void burn_user_image(const Bytes& image, const std::string&) override { loader_.burn_firmware(image, "user"); }

private:
    SxLoader& loader_;
};

}  // namespace

std::unique_ptr<FamilyUser> sata_family_user(DiskSession& session)
{
    return family_view<SataUser, SxUser, FamilyUser>(session);
}

std::unique_ptr<FamilyLoader> sata_family_loader(DiskSession& session)
{
    return family_view<SataLoader, SxLoader, FamilyLoader>(session);
}

}  // namespace ondrel
