/*
 * Runs the firmware download commands on emulated NVMe and SATA drives and compares the worker's
 * messages with the expected sequence. The fixture's download hands an image, a keep flag and a
 * Record of expected versions to one job, and statuses turns each message into a short string, so
 * a whole procedure reads as one list. DiskCom is used for drives that start in user mode and
 * DiskBCom for drives that start in their loader. Faults and settings such as away_rounds must be
 * in place before the download starts, because they shape what happens during it.
 */
#include "disk/disk_base.h"
#include "disk/disk_cmd.h"
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/jobs/download_jobs.h"
#include "disk/record/parse.h"
#include "emulator/firmware_image.h"
#include "support/family_bay.h"
#include "support/worker_messages.h"

using namespace ondrel;
using namespace ondrel::emulator;
using Messages = std::vector<std::pair<int, std::string>>;

namespace {
// The statuses of a download's messages: "blocking 0-98 14s", "running 99", "finished", or
// "<code> <text>" for a plain message; report records as "report".
std::vector<std::string> statuses(const Messages& messages)
{
    std::vector<std::string> seen;
    for (const auto& [code, text] : messages) {
        // Only text with code 0 that starts with a brace is parsed as a record. The empty test has
        // to come before front(), which is undefined on an empty string.
        if (code != 0 || text.empty() || text.front() != '{') {
            seen.push_back(std::to_string(code) + " " + text);
            continue;
        }
        const Record record = parse_record(text);
        const std::string status = record.at("status").as_text();
        if (status == "blocking") {
            seen.push_back("blocking " + std::to_string(record.at("start").as_int()) + "-" +
                           std::to_string(record.at("end").as_int()) + " " +
                           std::to_string(record.at("time").as_int()) + "s");
        } else if (status == "running") {
            seen.push_back("running " + std::to_string(record.at("progress").as_int()));
        } else {
            // Statuses without numbers pass through unchanged, for example "finished", "reboot"
            // and "reboot -pv".
            seen.push_back(status);
        }
    }
    return seen;
}

std::string describe_of(const Messages& messages, std::size_t index)
{
    // statuses yields one string per message, so the same index fits both lists. A missing message
    // makes at() throw instead of reading past the end.
    return parse_record(messages.at(index).second).at("describe").as_text();
}

using Strings = std::vector<std::string>;
}  // namespace

class Downloads : public FamilyBayTest {
protected:
    Messages download(DiskWorker& worker, const std::string& command, const Bytes& image, bool keep,
                      const std::string& version, const std::string& fw, const std::string& config)
    {
        WorkerMessages messages(worker);
        // The Record is independent of the image: it states what the drive should report
        // afterwards. A test can therefore let the two disagree to make the check fail.
        return run_job(worker, messages, command, {image, keep},
                       Record{{"version", version}, {"loader_bin", Bytes()}, {"config", config}, {"fw_ver", fw}});
    }
    Bytes image(const std::string& fw, const std::string& config) { return make_firmware_image({fw, config}, 40000); }
};

TEST_F(Downloads, CompatibleSameConfigurationFindsTheDriveAndChecksTheProductVersion)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    const Messages messages = download(worker, "dnld", image("P3NEW01", "CFGP3B"), false, "PV2", "P3NEW01", "CFGP3B");
    EXPECT_EQ(statuses(messages), (Strings{"blocking 0-98 14s", "running 99", "report", "finished"}));
    // Index 2 is the "report" entry of the list above. It shows the configuration and firmware
    // name from the image together with the requested product version.
    EXPECT_EQ(describe_of(messages, 2), "Current config: CFGP3B; fw version: P3NEW01; product version: PV2");
}

TEST_F(Downloads, AnEmptyProductVersionEndsAsSoonAsTheDriveIsFound)
{
    auto drive = add_vt(VtProject::n7, VtMode::user, "VT7-1");
    DiskCom worker(bay->node_of(*drive), "VT7-1");
    // Compared with the test before, the "report" entry is missing, and the drive records no
    // identity write.
    EXPECT_EQ(statuses(download(worker, "dnld", image("N7NEW", "C"), false, "", "", "")),
              (Strings{"blocking 0-98 14s", "running 99", "finished"}));
    EXPECT_TRUE(drive->history.identity_writes.empty());
}

TEST_F(Downloads, ASystemDiskIsNeverRescanned)
{
    auto p3 = add_vt(VtProject::p3, VtMode::user, "SYS-3");
    auto p4 = add_vt(VtProject::p4, VtMode::user, "SYS-4");
    // The third argument marks the worker's drive as the system disk. Such a download ends by
    // asking for a reboot, since the drive is not removed and rescanned while in use.
    DiskCom system3(bay->node_of(*p3), "SYS-3", true);
    DiskCom system4(bay->node_of(*p4), "SYS-4", true);
    EXPECT_EQ(statuses(download(system3, "dnld", image("F", "C"), false, "PV", "F", "C")),
              (Strings{"blocking 0-98 14s", "running 99", "reboot -pv"}));
    // The same arguments end in "reboot" on the P4 but in "reboot -pv" on the P3, so the suffix
    // depends on the project and not only on the given version.
    EXPECT_EQ(statuses(download(system4, "dnld", image("F", "C"), false, "PV", "F", "C")),
              (Strings{"blocking 0-98 14s", "running 99", "reboot"}));
    EXPECT_TRUE(bay->sysfs_writes().empty());
    EXPECT_EQ(clock->sleeps().back(), Milliseconds(10000));
}

TEST_F(Downloads, ADriveComingBackUnderANewPathIsFollowed)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    // A second drive stays present during the search, so the worker has to pick out its own.
    add_vt(VtProject::n7, VtMode::user, "OTHER");
    drive->away_rounds = 2;      // misses the first port rescan
    drive->next_node_index = 5;  // and appears as nvme5
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    const Messages messages = download(worker, "dnld", image("P3NEW01", "CFGP3B"), false, "PV2", "P3NEW01", "CFGP3B");
    EXPECT_EQ(statuses(messages).back(), "finished");
    EXPECT_EQ(worker.disk_name(), "/dev/nvme5");
}

TEST_F(Downloads, ADriveThatNeverComesBack)
{
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    auto s5 = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    // With -1 the drive stays away for good, unlike the count of 2 in the test before.
    p3->away_rounds = -1;
    p4->away_rounds = -1;
    DiskCom nvme(bay->node_of(*p3), "VT3-1");
    DiskCom p4_worker(bay->node_of(*p4), "VT4-1");
    // A lost NVMe drive is answered with a request to reboot, not with an error code.
    EXPECT_EQ(statuses(download(nvme, "dnld", image("F", "C"), false, "PV", "F", "C")).back(), "reboot -pv");
    EXPECT_EQ(statuses(download(p4_worker, "dnld", image("F", "C"), false, "PV", "F", "C")).back(), "reboot");

    // 0xEC is the ATA IDENTIFY DEVICE command. The drive stays in the bay but can no longer be
    // recognised.
    s5->faults().add({FaultKind::ata_error, 4, opcode_is(0xEC), 1, -1});  // identify fails after the first
    DiskCom sata(bay->node_of(*s5), "SX5-1");
    // SATA has no reboot request here: a report describing the failed procedure comes first, then
    // the error with code -1.
    const Messages lost = download(sata, "dnld", image("F", "C"), false, "PV", "F", "C");
    EXPECT_EQ(statuses(lost),
              (Strings{"blocking 0-98 14s", "running 99", "report", "-1 Upgrade failed(disk not found!)!"}));
    EXPECT_NE(describe_of(lost, 2).find("User disk compatible upgrade with the same config failed"), std::string::npos);
}

TEST_F(Downloads, DifferentConfigurationPassesThroughTheLoader)
{
    for (const auto project : {VtProject::p3, VtProject::p4}) {
        auto drive = add_vt(project, VtMode::user, std::string("VT-") + vt_project_code(project));
        if (project == VtProject::p4) {
            drive->mode_after_restart = VtMode::loader;  // a P4 deletes no file: its reboot goes to the loader
        }
        DiskCom worker(bay->node_of(*drive), std::string("VT-") + vt_project_code(project));
        const Messages messages =
            download(worker, "dnld -d", image("NEWFW", "NEWCFG"), false, "PV9", "NEWFW", "NEWCFG");
        SCOPED_TRACE(vt_project_code(project));
        // The way through the loader adds no entry of its own, so the list equals that of a
        // download with the same configuration.
        EXPECT_EQ(statuses(messages), (Strings{"blocking 0-98 14s", "running 99", "report", "finished"}));
        // For the P4 this shows that the loader was left again, because its restart was set to end
        // there.
        EXPECT_EQ(drive->mode(), VtMode::user);
        EXPECT_EQ(describe_of(messages, 2), "Current config: NEWCFG; fw version: NEWFW; product version: PV9");
    }
    auto sata = add_sx(SxProject::s6, SxMode::user, "SX6-1");
    DiskCom worker(bay->node_of(*sata), "SX6-1");
    const Messages messages = download(worker, "dnld -d", image("S6NEWFW", "S6CFG"), false, "PV9", "S6NEWFW", "S6CFG");
    EXPECT_EQ(statuses(messages), (Strings{"blocking 0-98 14s", "running 99", "report", "finished"}));
}

TEST_F(Downloads, LosingTheDriveBetweenTheTwoBoots)
{
    auto nvme = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto sata = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    // Both drives vanish at their first restart, which is before the second boot of the procedure.
    nvme->away_rounds = -1;
    sata->away_rounds = -1;
    DiskCom nvme_worker(bay->node_of(*nvme), "VT3-1");
    DiskCom sata_worker(bay->node_of(*sata), "SX5-1");
    // No "running 99" appears: the job stops between the boots and asks the user to act. The
    // advice differs by family, a shutdown for NVMe and a hotplug for SATA.
    EXPECT_EQ(statuses(download(nvme_worker, "dnld -d", image("F", "C"), false, "PV", "F", "C")),
              (Strings{"blocking 0-98 14s", "-3 Please shutdown your computer, then execute the tool again!"}));
    EXPECT_EQ(statuses(download(sata_worker, "dnld -f -d", image("F", "C"), false, "PV", "F", "C")).back(),
              "-3 Please hotplug device, then execute the tool again!");
}

TEST_F(Downloads, IncompatibleProceduresFormatAndEstimateTheirTime)
{
    // The different-configuration estimate for 2048 is 105, and adding 10 gives the 115 s expected
    // below. The same-configuration estimate of 111 is used as it is.
    EXPECT_EQ(jobs::same_config_format_time(2048), 111);
    EXPECT_EQ(jobs::different_config_format_time(2048) + 10, 115);

    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    // Gives the drive the size used in the estimates above, so the expected times can be compared
    // exactly.
    drive->content.geometry.block_number = 2048;
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    // With "-f" the blocking phase ends at 97 instead of 98, and "running 98" follows as an extra
    // step.
    EXPECT_EQ(statuses(download(worker, "dnld -f", image("F2", "C2"), true, "PV", "F2", "C2")),
              (Strings{"blocking 0-97 111s", "running 98", "running 99", "report", "finished"}));
    EXPECT_NE(std::find(drive->history.actions.begin(), drive->history.actions.end(), "format 1"),
              drive->history.actions.end());
    EXPECT_EQ(statuses(download(worker, "dnld -f -d", image("F3", "C3"), false, "PV", "F3", "C3")),
              (Strings{"blocking 0-97 115s", "running 98", "running 99", "report", "finished"}));

    auto p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    DiskCom p4_worker(bay->node_of(*p4), "VT4-1");
    // Only the first message is compared, so this checks the estimate and not how the download
    // ends.
    EXPECT_EQ(statuses(download(p4_worker, "dnld -f", image("F", "C"), false, "", "", "")).front(),
              "blocking 0-97 60s");
    EXPECT_EQ(statuses(download(p4_worker, "dnld -d -f", image("F", "C"), false, "", "", "")).front(),
              "blocking 0-97 60s")
        << "\"-d\" before \"-f\" is the same-configuration procedure";
}

TEST_F(Downloads, SataKeepFlagReMarksExactlyTheMissingBlocks)
{
    auto drive = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    // The last number in each row is the block. Blocks 205 and 40 are expected to be marked again,
    // while 17 and 200 need no mark.
    drive->content.total_bbt = {{0x100, 0, 0, 17}, {0x200, 1, 1, 200}, {0x300, 1, 1, 205}, {0x301, 0, 0, 40}};
    DiskCom worker(bay->node_of(*drive), "SX5-1");
    EXPECT_EQ(statuses(download(worker, "dnld -f", image("S5NEW", "CFG5"), true, "", "", "")).back(), "finished");
    std::vector<std::string> marks;
    for (const auto& action : drive->history.actions) {
        // rfind with position 0 can match only at the start, so this keeps the actions that begin
        // with "mark" and skips others such as a format.
        if (action.rfind("mark", 0) == 0) {
            marks.push_back(action);
        }
    }
    // Dies and planes in descending order, the flush flag (bit 40) with the last mark only.
    EXPECT_EQ(marks, (Strings{"mark 0x10100cd", "mark 0x10000000028"}));

    // Without clearing, the two marks of the first run would still be counted after the second.
    drive->history.actions.clear();
    EXPECT_EQ(statuses(download(worker, "dnld -f", image("S5NEW", "CFG5"), false, "", "", "")).back(), "finished");
    EXPECT_EQ(std::count_if(drive->history.actions.begin(), drive->history.actions.end(),
                            [](const std::string& action) { return action.rfind("mark", 0) == 0; }),
              0)
        << "without the keep flag nothing is re-marked";
}

TEST_F(Downloads, AnUnaddressableSavedBlockFailsTheReMarkStep)
{
    auto drive = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    // 0x10005 is 65541 and needs 17 bits, but bit 16 already belongs to the die and plane part of
    // a mark. Cut to 16 bits it would name block 5, a different block.
    drive->content.total_bbt = {{0x100, 0, 0, 17}, {0x200, 1, 1, 0x10005}};
    DiskCom worker(bay->node_of(*drive), "SX5-1");
    const Strings outcome = statuses(download(worker, "dnld -f", image("S5NEW", "CFG5"), true, "", "", ""));
    EXPECT_EQ(outcome.back().rfind("-1 Upgrade failed(", 0), 0u) << outcome.back();
    // The error names the block in decimal, so the user can see which saved entry could not be
    // restored.
    EXPECT_NE(outcome.back().find("block 65541"), std::string::npos) << outcome.back();
    EXPECT_EQ(std::count_if(drive->history.actions.begin(), drive->history.actions.end(),
                            [](const std::string& action) { return action.rfind("mark", 0) == 0; }),
              0)
        << "no other block is marked in its place";
}

TEST_F(Downloads, AFailedProductVersionCheckIsReported)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    // The image carries configuration C while the Record expects OTHER. The download itself goes
    // through, and only the check afterwards fails.
    EXPECT_EQ(statuses(download(worker, "dnld", image("F", "C"), false, "PV", "F", "OTHER")).back(),
              "-1 Check disk info failed(Write product version not effective)!");
}

TEST_F(Downloads, LoaderModeProcedures)
{
    auto nvme = add_vt(VtProject::p3, VtMode::loader, "VTL-1");
    auto sata = add_sx(SxProject::s6, SxMode::loader, "SXL-1");
    DiskBCom nvme_worker(bay->node_of(*nvme), "VTL-1");
    DiskBCom sata_worker(bay->node_of(*sata), "SXL-1");
    // A drive that starts in its loader gives the same list as one that starts in user mode.
    EXPECT_EQ(statuses(download(nvme_worker, "dnld -d", image("F", "C"), false, "PV", "F", "C")),
              (Strings{"blocking 0-98 14s", "running 99", "report", "finished"}));
    EXPECT_EQ(nvme->mode(), VtMode::user);
    // The "-f" entries appear here too, but no "report", as in the other downloads that pass no
    // version.
    EXPECT_EQ(statuses(download(sata_worker, "dnld -f", image("S6F", "C"), false, "", "", "")),
              (Strings{"blocking 0-97 60s", "running 98", "running 99", "finished"}));
}

TEST_F(Downloads, LoaderModeProceduresVerifyTheProductVersionLikeTheUserWorker)
{
    const std::string not_effective = "-1 Check disk info failed(Write product version not effective)!";
    auto refusing = add_vt(VtProject::p3, VtMode::loader, "VTL-1");
    // The fault matches only the vendor command that sets device information, and it applies from
    // the first such command on. The download still works, and only the product version write is
    // refused.
    refusing->faults().add(emulator::Fault(emulator::FaultKind::nvme_status, 0x4002,
                                           emulator::vendor_feature_is(vendor_feature(NVME_VU_SET_DEVICE_INFO, 0)), 0,
                                           -1));
    DiskBCom refusing_worker(bay->node_of(*refusing), "VTL-1");
    EXPECT_EQ(statuses(download(refusing_worker, "dnld -d", image("F", "C"), false, "PV", "F", "C")).back(),
              not_effective)
        << "a refused product-version write";

    // No fault is set on this drive. The Record expects OTHER while the image holds C, so a
    // different cause has to lead to the same message.
    auto other = add_vt(VtProject::p3, VtMode::loader, "VTL-2");
    DiskBCom other_worker(bay->node_of(*other), "VTL-2");
    EXPECT_EQ(statuses(download(other_worker, "dnld -d", image("F", "C"), false, "PV", "F", "OTHER")).back(),
              not_effective)
        << "the drive runs another configuration than the package's";
}

TEST_F(Downloads, AVersionlessDownloadChecksTheDriveCameBackInUserMode)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    // The drive does come back, but in its loader. Finding it again is therefore not enough to
    // call the download finished.
    drive->mode_after_restart = VtMode::loader;
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    const Strings outcome = statuses(download(worker, "dnld", image("F", "C"), false, "", "", ""));
    EXPECT_EQ(outcome.back().rfind("-1 Upgrade failed(", 0), 0u) << outcome.back();
    EXPECT_NE(outcome.back().find("not in user mode"), std::string::npos) << outcome.back();
    // The last entry being an error does not rule out an earlier "finished", so the whole list is
    // searched.
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), "finished"), 0);

    // The counterpart keeps the default restart mode, which shows that the failure above comes
    // from the mode and not from the missing version.
    auto healthy = add_vt(VtProject::p3, VtMode::user, "VT3-2");
    DiskCom healthy_worker(bay->node_of(*healthy), "VT3-2");
    EXPECT_EQ(statuses(download(healthy_worker, "dnld", image("F2", "C"), false, "", "", "")).back(), "finished")
        << "a drive back in its user firmware finishes";
}

TEST_F(Downloads, AVersionlessLoaderDownloadChecksTheDriveLeftItsLoader)
{
    auto nvme = add_vt(VtProject::p3, VtMode::loader, "VTL-1");
    // Both drives restart into the loader they started from, as if the new firmware had not been
    // accepted.
    nvme->mode_after_restart = VtMode::loader;
    auto sata = add_sx(SxProject::s6, SxMode::loader, "SXL-1");
    sata->mode_after_restart = SxMode::loader;
    DiskBCom nvme_worker(bay->node_of(*nvme), "VTL-1");
    DiskBCom sata_worker(bay->node_of(*sata), "SXL-1");
    // Both downloads run here, in the order written, and the family name is kept only to label a
    // failed expectation.
    const std::vector<std::pair<std::string, Strings>> outcomes{
        {"nvme", statuses(download(nvme_worker, "dnld -d", image("F", "C"), false, "", "", ""))},
        {"sata", statuses(download(sata_worker, "dnld -f", image("S6F", "C"), false, "", "", ""))},
    };
    for (const auto& [family, outcome] : outcomes) {
        EXPECT_EQ(outcome.back().rfind("-1 Upgrade failed(", 0), 0u) << family << ": " << outcome.back();
        EXPECT_NE(outcome.back().find("not in user mode"), std::string::npos) << family << ": " << outcome.back();
        EXPECT_EQ(std::count(outcome.begin(), outcome.end(), "finished"), 0) << family;
    }
}

TEST_F(Downloads, IdentityWrites)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    DiskCom worker(bay->node_of(*drive), "VT3-1");
    WorkerMessages messages(worker);
    // The third argument is the product version. The other two are empty, and one identity write
    // is recorded.
    EXPECT_EQ(run_job(worker, messages, "set.model-name", {"", "", "PV77"}), (Messages{{0, "success"}}));
    EXPECT_EQ(drive->history.identity_writes.size(), 1u);
    EXPECT_EQ(run_job(worker, messages, "set.model-name", {"", ""}), (Messages{{0, "success"}}));
    EXPECT_EQ(drive->history.identity_writes.size(), 1u) << "two arguments write no product version";
    EXPECT_EQ(run_job(worker, messages, "set.model-name", {"New Model", "", ""}), (Messages{{0, "success"}}));
    // The name is read back from the drive itself, because "success" only tells that the job ended
    // without an error.
    EXPECT_EQ(DiskBase(worker.disk_name()).read_identify().at("model name").as_text(), "New Model");
}

TEST_F(Downloads, AnUnknownGenerationIsRefusedBeforeAnythingIsSentToIt)
{
    // A firmware name no generation row knows: no procedure of another generation is guessed.
    auto drive = add_vt(VtProject::p4, VtMode::user, "VTX-1");
    // Set in lower case, while the error expected below shows the name as "X9".
    drive->content.firmware_name = "x9";
    DiskCom worker(bay->node_of(*drive), "VTX-1");
    for (const char* command : {"dnld", "dnld -d", "dnld -f", "dnld -f -d"}) {
        SCOPED_TRACE(command);
        const Messages messages = download(worker, command, image("X9NEW", "C"), false, "PV2", "X9NEW", "C");
        // back() on an empty vector is undefined, so a missing answer has to stop the test here.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().first, -1);
        EXPECT_NE(messages.back().second.find("unknown drive generation \"X9\""), std::string::npos)
            << messages.back().second;
    }
    // Checked once after the loop, so it covers all four commands: none may have caused an action
    // or left an image on the drive.
    EXPECT_TRUE(drive->history.actions.empty());
    EXPECT_TRUE(drive->staged_image().empty());
}
