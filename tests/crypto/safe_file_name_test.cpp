/*
 * Pins how arbitrary names, such as drive serial numbers, become single file names that cannot
 * lead to another folder. One table covers the replacement itself; the second test covers the log
 * names, which put the same replacement between a fixed prefix and suffix.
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
    // Each slash or NUL becomes one underscore, while dots are replaced only when the whole name
    // is "." or "..". The NUL case passes its length, 8, because a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"S4A1B2C3D4E5", "S4A1B2C3D4E5"},
        {"SN 01-x_y.z", "SN 01-x_y.z"},
        {"..hidden", "..hidden"},
        {"a/b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"../..", ".._.."},
        {std::string("nul\0byte", 8), "nul_byte"},
        {".", "_"},
        {"..", "__"},
        {"", "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_file_name(c.name), c.safe) << "name: " << c.name;
    }
}

TEST(SafeFileName, LogFileNamesOfDrives)
{
    EXPECT_EQ(upgrade_log_file_name("S4A1B2C3"), "UPGRADE-S4A1B2C3.DEBUG");
    EXPECT_EQ(analyze_log_file_name("S4A1B2C3"), "ANALYZE-S4A1B2C3.DEBUG");
    // An empty serial number leaves the gap empty here, although safe_file_name alone turns an
    // empty name into "_".
    EXPECT_EQ(upgrade_log_file_name(""), "UPGRADE-.DEBUG");
    EXPECT_EQ(upgrade_log_file_name("../../etc/x"), "UPGRADE-.._.._etc_x.DEBUG");
}
