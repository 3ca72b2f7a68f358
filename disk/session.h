#pragma once
// A drive session: one drive of the maker, opened for one job in one firmware mode. The four
// session classes (NVMe user and loader, SATA user and loader) share these members and the
// operations every mode offers; family and mode specific operations live on the classes.

#include "disk/disk_base.h"
#include "disk/record/value.h"

#include <memory>
#include <optional>
#include <string>

namespace ondrel {

class DiskSession {
public:
    explicit DiskSession(std::unique_ptr<DiskBase> base) : base_(std::move(base)) {}
    virtual ~DiskSession() = default;
    DiskSession(const DiskSession&) = delete;
    DiskSession& operator=(const DiskSession&) = delete;

    DiskBase& base() { return *base_; }
    const Record& idfy() const { return idfy_; }
    const std::string& serial_number() const { return serial_number_; }
    const std::string& project() const { return project_; }
    bool is_nvme() const { return base_->is_nvme(); }
    // True for the loader sessions.
    virtual bool is_loader() const = 0;

    // A fresh identify record of the bus's command set.
    virtual Record read_identify() { return base_->read_identify(); }
    std::optional<std::string> get_port_name(const std::optional<std::string>& name = std::nullopt) const
    {
        return base_->get_port_name(name);
    }

    virtual void reboot() = 0;
    virtual void low_level_format(bool keep = false) = 0;
    // The panic text, a fixed no-log text (loaders and SATA), or nothing.
    virtual std::optional<std::string> read_panic_log() = 0;

protected:
    std::unique_ptr<DiskBase> base_;
    Record idfy_;
    std::string serial_number_;
    std::string project_;
};

}  // namespace ondrel
