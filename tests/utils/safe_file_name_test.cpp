/*
 * Checks how safe_file_name turns a text into one usable file name, and that the log file names of
 * drives come out equally harmless. Separators, control characters and ill-formed bytes become
 * underscores, and overlong names are shortened in a way that keeps their ending.
 */
#include "utils/log_files.h"
#include "utils/safe_file_name.h"

#include <gtest/gtest.h>

using namespace ondrel;

TEST(SafeFileName, KeepsOrdinaryNamesAndDefusesPathCharacters)
{
    struct Case {
        std::string name;
        std::string safe;
    };
    // Ill-formed bytes are replaced one by one, so "\xc0\xaf" gives two underscores, while
    // "\xc2\x85" is one well-formed character and gives one.
    const Case cases[] = {
        {"S4A1B2C3D4E5", "S4A1B2C3D4E5"},
        {"SN 01-x_y.z", "SN 01-x_y.z"},
        {"..hidden", "..hidden"},
        {"a/b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"../..", ".._.."},
        {std::string("nul\0byte", 8), "nul_byte"},
        {".", "_dot"},
        {"..", "_dotdot"},
        {"", "_empty"},
        {"_", "_"},
        {"SN\n01\r", "SN_01_"},
        {"tab\there\x7f", "tab_here_"},
        {"esc\x1b[31m", "esc_[31m"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // well-formed UTF-8 stays
        {"bad\xff\xfe", "bad__"},
        {"cut\xc3", "cut_"},
        {"over\xc0\xaf", "over__"},  // an overlong "/"
        {"c1\xc2\x85", "c1_"},       // NEL, a C1 control
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_file_name(c.name), c.safe) << "name: " << c.name;
    }
}

TEST(SafeFileName, LogFileNamesOfDrives)
{
    EXPECT_EQ(upgrade_log_file_name("S4A1B2C3"), "UPGRADE-S4A1B2C3.DEBUG");
    EXPECT_EQ(analyze_log_file_name("S4A1B2C3"), "ANALYZE-S4A1B2C3.DEBUG");
    // An empty serial does not turn into "_empty" here, as the complete name is not empty.
    EXPECT_EQ(upgrade_log_file_name(""), "UPGRADE-.DEBUG");
    EXPECT_EQ(upgrade_log_file_name("../../etc/x"), "UPGRADE-.._.._etc_x.DEBUG");
}

TEST(SafeFileName, LongNamesLeaveRoomForTheTemporarySuffix)
{
    EXPECT_EQ(max_safe_file_name, 251u) << "255 bytes per name less \".tmp\"";
    const std::string long_serial(400, 'S');
    const std::string log = safe_file_name("UPGRADE-" + long_serial + ".DEBUG");
    EXPECT_EQ(log.size(), 251u);
    EXPECT_EQ(log.substr(log.size() - 6), ".DEBUG") << "the extension survives";
    // The 408 bytes shrink to 251 by dropping letters before the ending: 243 are left, followed by
    // the 8 of "(12).txt".
    const std::string numbered = safe_file_name(long_serial + "(12).txt");
    EXPECT_EQ(numbered.size(), 251u);
    EXPECT_EQ(numbered.substr(numbered.size() - 8), "(12).txt") << "numbered names stay distinct";

    std::string accented;
    for (int i = 0; i < 200; ++i) {
        accented += "\xc3\xa9";
    }
    // The limit of 251 is odd and each character takes two bytes, so 125 of them fit, which makes
    // 250.
    const std::string cut = safe_file_name(accented);
    EXPECT_EQ(cut.size(), 250u) << "never in the middle of a two-byte character";
    EXPECT_EQ(safe_file_name(cut), cut);
}
