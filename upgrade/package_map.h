#pragma once
// The accepted firmware packages of one rebuild of the Upgrade tab: each package's full path
// (symbolic links resolved) -> its "files" value, in discovery order. Built once per rebuild and
// shared, never copied, by every upgrade panel of that rebuild.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ondrel {

using PackageMap = nlohmann::ordered_json;
using SharedPackageMap = std::shared_ptr<const PackageMap>;

// Where the upgrade workflow writes its log lines.
using UpgradeLog = std::function<void(const std::string& line)>;

}  // namespace ondrel
