// The download job's command text: built by the upgrade flow, read by the worker.
#include "disk/jobs/download_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrel;

TEST(DownloadMode, TheFourCommandTextsAndHowTheWorkerReadsThem)
{
    struct Case {
        std::string text;
        bool incompatible;
        bool different_config;
    };
    const std::vector<Case> sent = {
        {"dnld", false, false}, {"dnld -d", false, true}, {"dnld -f", true, false}, {"dnld -f -d", true, true}};
    for (const Case& test : sent) {
        const DownloadMode mode{test.incompatible, test.different_config};
        EXPECT_EQ(mode.to_text(), test.text);
        EXPECT_EQ(DownloadMode::from_text(test.text), mode) << test.text;
    }
    // Texts the flow never sends are read as the worker has always read them.
    EXPECT_EQ(DownloadMode::from_text("dnld -d -f"), (DownloadMode{true, false}));
    EXPECT_EQ(DownloadMode::from_text("upgrade"), (DownloadMode{false, false}));
}
