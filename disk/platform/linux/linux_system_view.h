#pragma once
// The running machine as discovery sees it. No shell is involved: `lspci -D` is executed
// directly with its arguments, mounts come from /proc/self/mounts and directories are listed
// natively.

#include "disk/platform/system_view.h"

namespace ondrel {

class LinuxSystemView : public SystemView {
public:
    std::string lspci() override;
    std::vector<MountEntry> mounts() override;
    bool exists(const std::string& path) override;
    std::optional<std::vector<std::string>> list_dir(const std::string& path) override;
    std::string resolve(const std::string& path) override;
    // With openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) from the tree (contained_path.cpp).
    ContainedPath resolve_within(const std::string& tree, const std::string& path) override;
    std::optional<DeviceNumber> file_system_device(const std::string& path) override;
    std::optional<DeviceNumber> block_node_device(const std::string& path) override;
    std::optional<std::vector<std::string>> swap_areas() override;
    bool write_file(const std::string& path, const std::string& text) override;
    // Through udev's netlink socket (see udev_event_watch.h).
    std::unique_ptr<DeviceEventWatch> watch_device_events() override;
};

// Parses the text of /proc/swaps: the first field of every line after the heading.
std::vector<std::string> parse_swaps(const std::string& text);

// Runs a program (looked up in PATH) with the given arguments and no shell; its standard
// output, or empty text when it could not be run.
std::string run_program(const std::vector<std::string>& argv);

// Parses the text of /proc/self/mounts, keeping local file systems only.
std::vector<MountEntry> parse_mounts(const std::string& text);

}  // namespace ondrel
