#pragma once
// Sessions that stand in for the family sessions: they open any drive of the bay and tell its
// mode by its model name ("... user ...", "... loader ..."); every other drive fails in both
// modes, as a drive of another maker does. The window's own logic can so be tested apart from
// the sessions of the two families.

#include "workflow/drive_scan.h"
#include "disk/errors.h"

#include <memory>
#include <string>

class StandInSession : public ondrel::DiskSession {
public:
    StandInSession(std::unique_ptr<ondrel::DiskBase> base, bool loader) : DiskSession(std::move(base)), loader_(loader)
    {
        idfy_ = base_->read_identify();
        serial_number_ = idfy_.at("serial number").as_text();
    }

    bool is_loader() const override { return loader_; }
    void reboot() override {}
    void low_level_format(bool) override {}
    std::optional<std::string> read_panic_log() override { return std::nullopt; }

private:
    bool loader_;
};

inline std::unique_ptr<ondrel::DiskSession> open_stand_in(const std::string& path, const std::string& mode)
{
    auto base = std::make_unique<ondrel::DiskBase>(path);
    const std::string model = base->read_identify().at("model name").as_text();
    if (model.find(mode) == std::string::npos)
        throw ondrel::report_tool_error("not a " + mode + " drive");
    return std::make_unique<StandInSession>(std::move(base), mode == "loader");
}

inline ondrel::SessionFactories stand_in_factories()
{
    return {[](const std::string& path) { return open_stand_in(path, "user"); },
            [](const std::string& path) { return open_stand_in(path, "loader"); }};
}
