#pragma once
// The firmware packages of one rebuild of the Upgrade tab: the accepted ones, each package's full
// path (symbolic links resolved) -> its "files" value, in discovery order, and the ones left out
// for a reason the technician must see (a signature that does not verify). Built once per
// rebuild and shared, never copied, by every upgrade panel of that rebuild.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

using PackageMap = nlohmann::ordered_json;

struct RefusedPackage {
    std::string path;
    std::string reason;
};

struct FoundPackages {
    PackageMap packages = PackageMap::object();
    std::vector<RefusedPackage> refused;
    bool verified = false;  // false: no trusted signer was configured, nothing was verified
};
using SharedPackages = std::shared_ptr<const FoundPackages>;

// Where the upgrade workflow writes its log lines.
using UpgradeLog = std::function<void(const std::string& line)>;

}  // namespace ondrel
