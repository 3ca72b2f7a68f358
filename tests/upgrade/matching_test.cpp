/*
 * Checks whether package contents fit a drive: first the binary type against the drive's project,
 * then a "disk info" item against the drive's serial number, configuration and versions. The
 * drive's versions act as regular expressions and the package's "disk fw ver" is the text they
 * search. That is why malformed, oversized and slow expressions are tested as well.
 */
#include "upgrade/package_matching.h"

#include <gtest/gtest.h>

using namespace ondrel;
using Json = nlohmann::ordered_json;

TEST(BinaryType, MatchesTheDriveLine)
{
    // Slashes separate alternatives, so "S4/S5/S6" takes an S4 loader but no P4 one. Lower case
    // passes in "s5/s6_loader" yet fails for "p4", so one blanket case rule would break this
    // table.
    const struct {
        const char* project;
        const char* type;
        bool matches;
    } cases[] = {
        {"S4/S5/S6", "s5/s6_loader", true},
        {"S4/S5/S6", "S4_Loader", true},
        {"S4/S5/S6", "P4_Loader", false},
        {"P4", "P4_Loader", true},
        {"P4", "p4", false},
        {"P4", "P3", false},
        {"N7", "N7_BootLoader", true},
        {"S5", "S5/S6_Loader", true},
        {"", "anything", true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(binary_type_matches(test.project, test.type), test.matches) << test.project << " " << test.type;
    }
}

TEST(DiskInfo, ConfigurationAndVersionMatch)
{
    // The configuration is upper-cased before it is compared, and one matching version is enough:
    // "1x2" fits through product version 1.2 alone.
    const DriveVersions drive{"SN1", "cfgA", "VTU10000", "1.2"};
    const struct {
        Json item;
        bool matches;
    } cases[] = {
        {{{"disk config", "CFGA"}, {"disk fw ver", "vtu10000,VTU10001"}}, true},
        {{{"disk config", "CFGA"}, {"disk fw ver", "1x2"}}, true},        // "." matches any character
        {{{"disk config", "cfgA"}, {"disk fw ver", "VTU10000"}}, false},  // lower-case config never matches
        {{{"disk config", "CFGA"}, {"disk fw ver", "VTU20000"}}, false},
        {{{"disk config", "CFGA"}}, false},
        {{{"disk config", "CFGA"}, {"disk fw ver", "VTU10000"}, {"disk sn prefix", "XX"}}, true},
        {{{"disk sn prefix", "SN"}}, false},  // the prefix is not consulted when versions are known
    };
    for (const auto& test : cases) {
        EXPECT_EQ(disk_info_matches(test.item, drive), test.matches) << test.item.dump();
    }
}

TEST(DiskInfo, SerialPrefixWhenAVersionIsUnknown)
{
    // The prefix is compared at the start of the serial number, ignoring case: ab12 fits AB1234
    // but not XAB12.
    const Json item = {{"disk config", "CFGA"}, {"disk fw ver", "F"}, {"disk sn prefix", "ab12"}};
    EXPECT_TRUE(disk_info_matches(item, {"AB1234", "", "", ""}));
    EXPECT_TRUE(disk_info_matches(item, {"ab1299", "CFGA", "F", ""}));
    EXPECT_FALSE(disk_info_matches(item, {"XAB12", "", "", ""}));
    EXPECT_FALSE(disk_info_matches(Json{{"disk sn prefix", ""}}, {"AB12", "", "", ""}));
    EXPECT_FALSE(disk_info_matches(Json::object(), {"AB12", "", "", ""}));
}

TEST(DiskInfo, BadExpressionsFailInsteadOfCrashingOrHanging)
{
    // The configurations agree, so matching goes on to the expressions.
    const Json item = {{"disk config", "C"}, {"disk fw ver", "anything"}};
    EXPECT_THROW(disk_info_matches(item, {"S", "C", "VT(U", "1"}), match_error);
    EXPECT_THROW(disk_info_matches(item, {"S", "C", std::string(300, 'A'), "1"}), match_error);
    EXPECT_THROW(
        disk_info_matches(Json{{"disk config", "C"}, {"disk fw ver", std::string(100000, 'a')}}, {"S", "C", "F", "1"}),
        match_error);

    // A backtracking expression against a long "disk fw ver" ends quickly, without a match.
    const Json long_text = {{"disk config", "C"}, {"disk fw ver", std::string(30000, 'a') + "!"}};
    // The final "!" keeps "$" from matching after the a's, which drives a backtracking matcher
    // through a huge number of splits.
    EXPECT_FALSE(disk_info_matches(long_text, {"S", "C", "(a+)+$", "(a|aa)+$"}));
}
