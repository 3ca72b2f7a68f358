// ondrel-cli's jobs as a user who is not root runs them: through the helper on its bus, which
// serves the demo bench bay. Each answer is compared with the same command run on the demo bay
// in this process.
#include "private_bus.h"

#include "cli/cli_commands.h"
#include "cli/drive_platform.h"
#include "demo/demo_environment.h"
#include "emulator/virtual_clock.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

using namespace ondrel;
using Json = nlohmann::ordered_json;

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    Json json() const { return Json::parse(out); }
};

const std::string NVME_DRIVE = "K8C23080001063";
const std::string SATA_DRIVE = "S5E22390004410";
// Its package keeps the configuration: the upgrade only downloads and commits firmware.
const std::string SAME_CONFIGURATION_DRIVE = "P3B21450002281";

}  // namespace

class CliThroughHelper : public PrivateHelperBus {
protected:
    void SetUp() override
    {
        PrivateHelperBus::SetUp();
        ASSERT_TRUE(through_helper_folder.isValid() && direct_folder.isValid());
    }

    void TearDown() override
    {
        cli::set_drive_platform(cli::default_drive_platform());
        install_clock(std::make_shared<RealClock>());
        PrivateHelperBus::TearDown();
    }

    // The demo set-up in the working folder (keys, packages, identity), its drives reached
    // through the helper.
    CliRun through_helper(std::vector<std::string> args)
    {
        cli::set_drive_platform({[this](const cli::PlatformChoice&) {
            auto demo = std::make_shared<emulator::DemoEnvironment>(clock());
            install_client();
            cli::InstalledPlatform installed;
            installed.finish = [demo] {
                demo->shut_down();
                return std::vector<std::string>{};
            };
            return installed;
        }});
        return run(through_helper_folder, std::move(args));
    }

    CliRun direct(std::vector<std::string> args)
    {
        cli::set_drive_platform(cli::default_drive_platform(clock()));
        args.insert(args.begin() + 1, "--demo");
        return run(direct_folder, std::move(args));
    }

    // Sleeps return at once; time limits keep their whole length, so a busy machine makes no
    // answer late.
    static std::shared_ptr<Clock> clock() { return std::make_shared<emulator::VirtualClock>(); }

    static CliRun run(const QTemporaryDir& folder, std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, {"--workdir", folder.path().toStdString()});
        std::ostringstream out, err;
        cli::CliStreams streams{out, err};
        CliRun result;
        result.status = cli::run_cli(args, streams);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    QTemporaryDir through_helper_folder;
    QTemporaryDir direct_folder;
};

TEST_F(CliThroughHelper, InformationJobsAnswerAsOnTheBayItself)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    for (const std::string& drive : {NVME_DRIVE, SATA_DRIVE}) {
        for (const std::string job : {"info", "smart", "health"}) {
            const CliRun helped = through_helper({job, "--json", drive});
            const CliRun local = direct({job, "--json", drive});
            ASSERT_EQ(helped.status, 0) << job << " " << drive << ": " << helped.err << helped.out;
            ASSERT_EQ(local.status, 0) << job << " " << drive << ": " << local.err;
            EXPECT_EQ(helped.json()["record"], local.json()["record"]) << job << " " << drive;
        }
    }
    const CliRun listed = through_helper({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.json()["drives"], direct({"list", "--json"}).json()["drives"]) << "the scan finds the same";
}

TEST_F(CliThroughHelper, UpgradeEndsAsOnTheBayItself)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    const CliRun helped = through_helper({"upgrade", "--json", NVME_DRIVE});
    const CliRun local = direct({"upgrade", "--json", NVME_DRIVE});
    ASSERT_EQ(local.status, 0) << local.err << local.out;
    ASSERT_EQ(helped.status, local.status) << helped.err << helped.out;
    const Json upgrade = helped.json()["upgrades"][0];
    EXPECT_EQ(upgrade["messages"].back()["body"], local.json()["upgrades"][0]["messages"].back()["body"]);
    EXPECT_EQ(upgrade["current_product_version"], local.json()["upgrades"][0]["current_product_version"]);
    EXPECT_EQ(through_helper({"info", "--json", NVME_DRIVE}).json()["record"],
              direct({"info", "--json", NVME_DRIVE}).json()["record"])
        << "the drive behind the helper runs the new firmware";
}

TEST_F(CliThroughHelper, AnUpgradeNotAuthorisedFailsClearlyAndReadsStillWork)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", "read-drive,rescan-bus"}));
    const Json before = through_helper({"info", "--json", SAME_CONFIGURATION_DRIVE}).json()["record"];

    const CliRun refused = through_helper({"upgrade", "--json", SAME_CONFIGURATION_DRIVE});
    EXPECT_NE(refused.status, 0);
    const Json upgrade = refused.json()["upgrades"][0];
    EXPECT_FALSE(upgrade["succeeded"].get<bool>());
    EXPECT_NE(upgrade.dump().find("not authorised to upgrade firmware"), std::string::npos) << upgrade.dump(2);

    const CliRun after = through_helper({"info", "--json", SAME_CONFIGURATION_DRIVE});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.json()["record"], before) << "nothing reached the drive";
}

// Every command the tool sends, for every drive generation in user and loader mode, is carried
// under the action it belongs to and with its own length: an analysis of every drive with only
// reads (and the rescan) granted, and an upgrade of every drive with all granted, end for each
// drive as they do on the bay itself.
TEST_F(CliThroughHelper, EveryDrivesAnalysisNeedsOnlyReadsAndEveryUpgradeEndsAsOnTheBay)
{
    struct Case {
        std::vector<std::string> command;
        const char* allowed;
        const char* list;
    };
    for (const Case& c : {Case{{"analyze", "--json", "--all"}, "read-drive,rescan-bus", "analyses"},
                          Case{{"upgrade", "--json", "--all", "--yes"},
                               "read-drive,rescan-bus,upgrade-firmware,destructive",
                               "upgrades"}}) {
        SCOPED_TRACE(c.command.front());
        ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", c.allowed}));
        const CliRun helped = through_helper(c.command);
        const CliRun local = direct(c.command);
        EXPECT_EQ(helped.status, local.status) << helped.err << local.err;
        const Json drives = helped.json()[c.list];
        const Json expected = local.json()[c.list];
        ASSERT_EQ(drives.size(), expected.size());
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const std::string serial = expected[i]["serial"].get<std::string>();
            EXPECT_EQ(drives[i]["serial"], expected[i]["serial"]);
            EXPECT_EQ(drives[i]["succeeded"], expected[i]["succeeded"]) << serial << ": " << drives[i].dump(2);
            if (expected[i].contains("jobs")) {
                EXPECT_EQ(drives[i]["jobs"], expected[i]["jobs"]) << serial;
            }
        }
        stop(helper);
    }
}
