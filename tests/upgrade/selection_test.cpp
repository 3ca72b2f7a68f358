/*
 * Tests how one upgrade is chosen for a drive from packages held in memory. A test fills the
 * package map and calls select, which returns either a target with decoded images or the messages
 * that explain why there is none. Records written under the same serial number and root folder
 * influence the result for drives in loader state. The log lines captured by the base fixture are
 * checked as well.
 */
#include "upgrade/package_selection.h"

#include "package_fixture.h"

using namespace ondrel;

// The members are public because the lambdas in the outcome table reach them through a plain
// Selection reference, which protected access would not allow.
class Selection : public PackageFolderTest {
public:
    UpgradeSelection select(const SelectionInput& input)
    {
        // The records are opened by the drive's serial number, so a test that writes one must use
        // the same serial number to have it found here.
        return get_upgrade_files(packages, input, UpgradeRecords(input.drive.serial_number, root()), log);
    }
    static SelectionInput user_drive(bool system = false)
    {
        // The two flags are the loader state and the system disk, in that order.
        return {{"SN100", "CFG1", "FW1", "PV1"}, "P3", false, system};
    }
    static Json item(const std::string& config = "CFG1", bool compatible = true)
    {
        return {{"disk config", config}, {"disk fw ver", "FW1"}, {"is compatible", compatible}};
    }
    void add(const std::string& path, Json entries) { packages[path] = std::move(entries); }

    // Starts as an empty object and not as null, so a test without packages still passes in a map.
    PackageMap packages = PackageMap::object();
};

TEST_F(Selection, ChoosesTheOnlyFittingEntryAndDecodesItsImages)
{
    Json loaded = bins("CFG2", "FW2", "PV2", "P3", {9, 8, 7});
    loaded["loader bin"] = encode_base64({5, 5});
    loaded["loader type"] = "P3_Loader";
    // The first entry is there to be skipped: its disk configuration OTHER does not fit CFG1. The
    // second one fits the drive, although the firmware it installs has configuration CFG2.
    add("/fwb/a.fwb", Json::array({entry(bins("CFG1", "X", "X", "P3"), Json::array({item("OTHER")})),
                                   entry(loaded, Json::array({item()}))}));
    const UpgradeSelection chosen = select(user_drive());
    ASSERT_TRUE(chosen.target);
    EXPECT_EQ(chosen.target->binary, (Bytes{9, 8, 7}));
    EXPECT_EQ(chosen.target->loader_binary, (Bytes{5, 5}));
    EXPECT_TRUE(chosen.target->different);
    EXPECT_TRUE(chosen.target->compatibility);
    EXPECT_EQ(chosen.target->upgraded_pv, "PV2");
    EXPECT_TRUE(chosen.messages.empty());
    EXPECT_TRUE(logged("Current Config:          CFG1 => Upgrade Config:           CFG2"));
    // The chosen item is logged in Python's dictionary style, with single quotes and a capitalised
    // True, so a plain JSON dump would not satisfy this check.
    EXPECT_TRUE(logged("{'disk config': 'CFG1', 'disk fw ver': 'FW1', 'is compatible': True}"));
}

TEST_F(Selection, OutcomesThatBlockThePanel)
{
    // In the up-to-date case the item asks for FW0, so nothing fits a drive at FW1. The entry's
    // own configuration, fw1 and PV1 equal the drive's apart from case, which turns "not found"
    // into "up to date". With CFG2 in the package, the plain "not found" message stays. The K8
    // case has no packages at all, so its message shows that the version check comes before the
    // search.
    const struct {
        const char* name;
        // Fills the package map for one case; it receives the fixture as an argument, since the
        // lambdas capture nothing.
        std::function<void(Selection&)> arrange;
        SelectionInput input;
        PanelMessage message;
    } cases[] = {
        {"no package",
         [](Selection&) {},
         user_drive(),
         {"info", "Upgrade file not found, please put the upgrade files under the \"fwb\" folder"}},
        {"two entries",
         [](Selection& t) {
             t.add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({item()}))}));
             t.add("/b.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({item()}))}));
         },
         user_drive(),
         {"warning", "There are multiple files eligible for upgrade under the \"fwb\" directory"}},
        {"two items",
         [](Selection& t) {
             t.add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({item(), item()}))}));
         },
         user_drive(),
         {"info", "There are multiple disk info eligible for upgrade"}},
        {"wrong binary type",
         [](Selection& t) {
             t.add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "p3"), Json::array({item()}))}));
         },
         user_drive(),
         {"warning", "Wrong user binary file, please check your upgrade file"}},
        {"no user type",
         [](Selection& t) { t.add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", ""), Json::array({item()}))})); },
         user_drive(),
         {"warning", "Unknown user binary type, please check your upgrade file"}},
        {"system disk, different configuration",
         [](Selection& t) {
             t.add("/a.fwb", Json::array({entry(bins("CFG9", "F", "P", "P3"), Json::array({item()}))}));
         },
         user_drive(true),
         {"info", "Upgrade file not found, please put the upgrade files under the \"fwb\" folder"}},
        {"system disk, incompatible",
         [](Selection& t) {
             t.add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({item("CFG1", false)}))}));
         },
         user_drive(true),
         {"info", "Upgrade file not found, please put the upgrade files under the \"fwb\" folder"}},
        {"already at the package's firmware",
         [](Selection& t) {
             t.add("/a.fwb",
                   Json::array({entry(bins("CFG1", "fw1", "PV1", "P3"),
                                      Json::array({Json{{"disk config", "CFG1"}, {"disk fw ver", "FW0"}}}))}));
         },
         user_drive(),
         {"info",
          "The disk is up to date: it already runs firmware version FW1 (product version PV1) from the upgrade "
          "files under the \"fwb\" folder, nothing to upgrade"}},
        {"a package of another configuration at the same version",
         [](Selection& t) {
             t.add("/a.fwb",
                   Json::array({entry(bins("CFG2", "FW1", "PV1", "P3"),
                                      Json::array({Json{{"disk config", "CFG2"}, {"disk fw ver", "FW0"}}}))}));
         },
         user_drive(),
         {"info", "Upgrade file not found, please put the upgrade files under the \"fwb\" folder"}},
        {"old K8 firmware",
         [](Selection&) {},
         {{"SN", "C", "vtk8000z", "P"}, "K8", false, false},
         {"warning", "Current disk firmware version not support upgrade"}},
    };
    for (const auto& test : cases) {
        // Empties the map between cases, or packages left by an earlier one would turn later
        // results into "multiple files".
        packages = PackageMap::object();
        test.arrange(*this);
        const UpgradeSelection outcome = select(test.input);
        EXPECT_FALSE(outcome.target) << test.name;
        // Compares the full list, so an additional message fails the test as well.
        EXPECT_EQ(outcome.messages, std::vector<PanelMessage>{test.message}) << test.name;
    }
    // The log is not cleared between cases, so one check after the loop covers the system disk
    // cases.
    EXPECT_TRUE(logged("WARNING: System disk not support incompatible upgrade"));
}

TEST_F(Selection, VersionGateLetsVtk8001aThrough)
{
    // The counterpart of the blocked vtk8000z above: the same K8 project with the next number,
    // 8001, passes the gate.
    add("/a.fwb", Json::array({entry(bins("C", "F", "P", "K8"),
                                     Json::array({{{"disk config", "C"}, {"disk fw ver", "VTK8001A"}}}))}));
    EXPECT_TRUE(select({{"SN", "C", "VTK8001A", "P"}, "K8", false, false}).target);
}

TEST_F(Selection, IncompatibleEntriesWarnAboutDataLoss)
{
    Json keep = item("CFG1", false);
    // Keeping the BBT removes just the sentence about clearing it. The warning still appears, and
    // it accompanies the target instead of blocking it.
    keep["keep bbt"] = true;
    add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({keep}))}));
    UpgradeSelection outcome = select(user_drive());
    ASSERT_TRUE(outcome.target);
    EXPECT_FALSE(outcome.target->compatibility);
    EXPECT_TRUE(outcome.target->keep_bbt);
    EXPECT_EQ(outcome.messages.at(0).header, "information");
    EXPECT_EQ(outcome.messages.at(0).body.find("The BBT will be cleared"), std::string::npos);

    packages = PackageMap::object();
    add("/a.fwb", Json::array({entry(bins("CFG1", "F", "P", "P3"), Json::array({item("CFG1", false)}))}));
    outcome = select(user_drive());
    EXPECT_FALSE(outcome.target->keep_bbt);
    EXPECT_EQ(outcome.messages.at(0).body, incompatibility_warning(false));
    EXPECT_NE(incompatibility_warning(false).find(", The BBT will be cleared"), std::string::npos);
}

TEST_F(Selection, LoaderDrivesUseTheSerialPrefixOrTheirIdentityRecord)
{
    // No identity record exists yet, so the match rests on the serial number: sn1 fits SN100
    // regardless of case. The configuration CFG1 given in the input is not used for a drive in
    // loader state.
    Json by_prefix = {{"disk sn prefix", "sn1"}};
    add("/a.fwb", Json::array({entry(bins("CFG2", "F", "P", "P4_Loader"), Json::array({by_prefix}))}));
    const SelectionInput loader{{"SN100", "CFG1", "FW1", "PV1"}, "P4", true, false};
    UpgradeSelection outcome = select(loader);
    ASSERT_TRUE(outcome.target);
    EXPECT_TRUE(logged("Current disk status is loader"));
    EXPECT_EQ(outcome.drive.config, "");

    const UpgradeRecords records("SN100", root());
    // With a record in place the drive's configuration and versions come from it, and an item
    // without a serial prefix can match. The record has to be written after the first select,
    // which tests its absence.
    records.write_loader_identity("CFG1", "FW1", "PV1");
    packages = PackageMap::object();
    add("/a.fwb", Json::array({entry(bins("CFG2", "F", "P", "P4"), Json::array({item()}))}));
    outcome = select(loader);
    ASSERT_TRUE(outcome.target);
    EXPECT_EQ(outcome.drive.firmware_version, "FW1");
    EXPECT_TRUE(logged("Config = CFG1; firmware version = FW1; product version = PV1"));

    // A record that lacks the firmware version does not fall back to the serial prefix; it ends in
    // a message.
    records.write_loader_identity("CFG1", "", "PV1");
    outcome = select(loader);
    EXPECT_EQ(outcome.messages, (std::vector<PanelMessage>{{"warning", "Unknown disk type"}}));
}

TEST_F(Selection, BadImagesAndExpressionsRaise)
{
    Json broken = bins("CFG1", "F", "P", "P3");
    // Three characters do not form a complete base64 group; the encoding of "f" would be "Zg==".
    // The entry itself fits, so the error arises when the image is decoded.
    broken["user bin"] = "Zg=";
    add("/a.fwb", Json::array({entry(broken, Json::array({item()}))}));
    EXPECT_THROW(select(user_drive()), base64_error);
    // The configuration matches, so the unclosed group in FW( reaches the expression check. Both
    // errors leave select as exceptions and not as panel messages.
    EXPECT_THROW(select({{"SN", "CFG1", "FW(", "PV"}, "P3", false, false}), match_error);
}
