#pragma once
// What the jobs need of a session, whatever its family: the session itself, the family view
// where the two families differ, and the device configuration in one shape.

#include "disk/session.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ondrel {

class VtUser;
class SxUser;
class VtLoader;
class SxLoader;

// The device configuration record's fields that jobs read.
struct DeviceConfiguration {
    std::uint32_t channel_number = 0;
    std::uint32_t ce_number = 0;
    std::uint32_t lun_number = 0;
    std::uint32_t block_number = 0;
    std::uint32_t plane_number = 0;
    std::uint32_t page_number = 0;
    std::uint32_t page_size = 0;
    std::uint32_t spare_page_size = 0;
    std::uint32_t bit_per_cell = 0;
    std::uint32_t total_raw_size = 0;
    std::array<std::uint32_t, 5> flash_id{};
    std::string board_config;  // the configuration identifier as text
    std::uint32_t die_number = 0;
    std::uint32_t au_size = 0;
    std::uint32_t raid_config = 0;
};

// The 8-byte configuration identifier up to its first zero byte, undecodable bytes dropped,
// every carriage return read as the letter "M".
std::string board_config_text(const char* identifier, std::size_t size);

class UserSession {
public:
    // Opens `DiskUser` on the path.
    explicit UserSession(const std::string& path);

    DiskSession& session() { return *session_; }
    VtUser* vt() const { return vt_; }
    SxUser* sx() const { return sx_; }
    const std::string& project() const { return session_->project(); }
    bool is_p4() const { return project() == "P4"; }
    bool is_k8() const { return project() == "K8"; }
    bool nvme() const { return vt_ != nullptr; }

    DeviceConfiguration read_device_configuration_info();
    void write_identify(const std::string& target, const std::string& text);

private:
    std::unique_ptr<DiskSession> session_;
    VtUser* vt_ = nullptr;
    SxUser* sx_ = nullptr;
};

class LoaderSession {
public:
    // Opens `DiskLoader` on the path.
    explicit LoaderSession(const std::string& path);

    DiskSession& session() { return *session_; }
    VtLoader* vt() const { return vt_; }
    SxLoader* sx() const { return sx_; }
    const std::string& project() const { return session_->project(); }
    std::uint32_t check_vendor_pin();

private:
    std::unique_ptr<DiskSession> session_;
    VtLoader* vt_ = nullptr;
    SxLoader* sx_ = nullptr;
};

}  // namespace ondrel
