#pragma once
// A job's session on its drive: the session itself and the family view the jobs work through,
// with the row of the drive's generation.

#include "disk/jobs/device_configuration.h"
#include "disk/jobs/family_session.h"
#include "disk/session.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ondrel {

class UserSession {
public:
    // Opens `DiskUser` on the path.
    explicit UserSession(const std::string& path);

    DiskSession& session() { return *session_; }
    FamilyUser& family() { return *family_; }
    const Generation& generation() const { return family_->generation(); }
    const std::string& project() const { return session_->project(); }

    DeviceConfiguration read_device_configuration_info() { return family_->read_device_configuration_info(); }
    void write_identify(const std::string& target, const std::string& text) { family_->write_identify(target, text); }

private:
    std::unique_ptr<DiskSession> session_;
    std::unique_ptr<FamilyUser> family_;
};

class LoaderSession {
public:
    // Opens `DiskLoader` on the path.
    explicit LoaderSession(const std::string& path);

    DiskSession& session() { return *session_; }
    FamilyLoader& family() { return *family_; }
    const Generation& generation() const { return family_->generation(); }
    const std::string& project() const { return session_->project(); }
    std::uint32_t check_vendor_pin() { return family_->check_vendor_pin(); }

private:
    std::unique_ptr<DiskSession> session_;
    std::unique_ptr<FamilyLoader> family_;
};

}  // namespace ondrel
