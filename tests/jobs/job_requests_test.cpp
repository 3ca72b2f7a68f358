// The typed requests of the jobs: what the flows send is what the worker reads.
#include "disk/jobs/download_request.h"
#include "disk/jobs/job_requests.h"

#include <gtest/gtest.h>

using namespace ondrel;

// Turns requests into their command and arguments and back, since a field that changes place would
// still be accepted by the other side with a wrong meaning.
TEST(JobRequests, EachRequestTravelsAsItsWireFormAndBack)
{
    EXPECT_EQ(InfoRequest{true}.to_text(), "info -b");
    EXPECT_EQ(InfoRequest{false}.to_text(), "info");
    EXPECT_TRUE(InfoRequest::from_text("info -b").basic);
    EXPECT_FALSE(InfoRequest::from_text("info").basic);

    // The arguments go by position: index, start, length, translate, save. The two flags differ
    // here so that swapping them would be noticed.
    const JobRequest jfs = JfsRequest{2, -4096, 0, true, false}.to_request();
    EXPECT_EQ(jfs.command, "jfs");
    ASSERT_EQ(jfs.args.size(), 5u);
    EXPECT_EQ(jfs.args[1].as_int(), -4096);
    EXPECT_TRUE(jfs.args[3].as_bool()) << "translate comes before save";
    const JfsRequest back = JfsRequest::from_request(jfs);
    EXPECT_EQ(back.index, 2);
    EXPECT_EQ(back.start, -4096);
    EXPECT_TRUE(back.translate);
    EXPECT_FALSE(back.save);
    // Index 3 can be written but is refused on reading, so the check sits on the worker's side.
    EXPECT_THROW(JfsRequest::from_request(JfsRequest{3, 0, 0, false, false}.to_request()), std::invalid_argument);

    const JobRequest identity = ModelNameRequest{"", "", "PV2"}.to_request();
    EXPECT_EQ(identity.command, "set.model-name");
    EXPECT_EQ(ModelNameRequest::from_request(identity).version, "PV2");
    // A request with the two names but no version option reads as an empty version, not as an
    // error.
    EXPECT_EQ(ModelNameRequest::from_request(JobRequest{"set.model-name", {"M", "S"}, {}}).version, "");
}

TEST(JobRequests, ADownloadRequestKeepsEveryFieldAndTheOptionNames)
{
    DownloadRequest download;
    // Both flags set give the command "dnld -f -d"; the mode travels in the command text and not
    // as an argument.
    download.mode = DownloadMode{true, true};
    download.image = Bytes{1, 2, 3};
    download.keep = true;
    download.version = "PV2";
    download.config = "CFG";
    download.fw_ver = "FW1";
    download.loader_binary = Bytes{9};
    const JobRequest request = download.to_request();
    EXPECT_EQ(request.command, "dnld -f -d");
    // Options are looked up by name, and the loader's is "loader_bin", not the field's name
    // loader_binary. Renaming one would leave the option none on the other side.
    for (const char* option : {"version", "loader_bin", "config", "fw_ver"}) {
        EXPECT_FALSE(request.option(option).is_none()) << option;
    }
    const DownloadRequest back = DownloadRequest::from_request(request);
    EXPECT_EQ(back.mode, download.mode);
    EXPECT_EQ(back.image, download.image);
    EXPECT_TRUE(back.keep);
    EXPECT_EQ(back.version, "PV2");
    EXPECT_EQ(back.config, "CFG");
    EXPECT_EQ(back.fw_ver, "FW1");
    EXPECT_EQ(back.loader_binary, Bytes{9});
    // A request without options or keep flag: nothing to check, nothing kept, no loader.
    const DownloadRequest bare = DownloadRequest::from_request(JobRequest{"dnld", {Bytes{1}}, {}});
    EXPECT_FALSE(bare.keep);
    EXPECT_TRUE(bare.version.empty());
    EXPECT_TRUE(bare.loader_binary.empty());
}
