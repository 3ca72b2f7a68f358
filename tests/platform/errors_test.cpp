/*
 * Pins the exact wording of five report error types, and that a driver error's code stays a number
 * while an IO error's is text.
 */
#include "disk/errors.h"

#include <gtest/gtest.h>

using namespace ondrel;

TEST(ErrorTypes, MessagesAndCodes)
{
    EXPECT_STREQ(report_device_error(-2).what(), "Device report error(code: -2)");
    EXPECT_STREQ(report_driver_error(16390).what(), "Drive report error(code: 16390)");
    EXPECT_STREQ(report_encrypter_error(12).what(), "Encrypter report error(code: 12)");
    EXPECT_STREQ(report_io_error("Read build info").what(), "IO report error(code: Read build info)");
    // The tool error puts its message straight into the parentheses, without a code label.
    EXPECT_STREQ(report_tool_error("unsupported driver bus type (None)").what(),
                 "Tool report error(unsupported driver bus type (None))");
    EXPECT_EQ(report_driver_error(16390).code().number(), 16390);
    EXPECT_FALSE(report_io_error("x").code().is_number());
}
