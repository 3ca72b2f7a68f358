/*
 * Runs information jobs by their command text against emulated drives and pins down the messages
 * that come back. A test first puts drives in the bay, then opens a worker on a node and serial
 * and collects pairs of a number and a text: 0 goes with an answer, -1 with the reason of a
 * failure. Apart from the loader test, which keeps one DiskBCom for several jobs, the tests go
 * through ask, which opens a new DiskCom for one command. Records are compared by their keys in
 * order or as whole text, so key order, spacing and wording are part of what is checked.
 */
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/record/parse.h"
#include "support/family_bay.h"
#include "support/worker_messages.h"

using namespace ondrel;
using namespace ondrel::emulator;
using Messages = std::vector<std::pair<int, std::string>>;

namespace {
// Keeps the keys in the order in which the parsed record yields them, so a comparison with a
// vector also fails when a job merely reorders its keys. Only the top level is listed; nested
// records are not entered.
std::vector<std::string> keys_of(const std::string& text)
{
    std::vector<std::string> keys;
    for (const auto& entry : parse_record(text)) {
        // Record keys may be integers, as in the bad block tables ({0: {0: [17]}}), and are
        // written in decimal here, so 0 and '0' would look the same in the result.
        keys.push_back(entry.key.is_text() ? entry.key.as_text() : std::to_string(entry.key.as_int()));
    }
    return keys;
}

struct Drive {
    std::string name;
    std::string node;
};
}  // namespace

class InfoJobs : public FamilyBayTest {
protected:
    // Opens a new worker for one command, so nothing a worker holds passes from one call to the
    // next. A test can therefore change a drive's content between two calls and expect the second
    // to answer for the new content.
    Messages ask(const std::string& node, const std::string& serial, const std::string& command)
    {
        DiskCom worker(node, serial);
        // Declared after the worker it listens to, so that it is also destroyed first and never
        // outlives it.
        WorkerMessages messages(worker);
        return run_job(worker, messages, command);
    }
    // The single answer of a job that must succeed with a record.
    Record record_of(const std::string& node, const std::string& serial, const std::string& command)
    {
        const Messages answer = ask(node, serial, command);
        // EXPECT lets the function go on, as ASSERT cannot be used in a function that returns a
        // value. With no message at all, at(0) throws and the test fails there instead of reading
        // past the end.
        EXPECT_EQ(answer.size(), 1u) << command;
        EXPECT_EQ(answer.at(0).first, 0) << command << ": " << answer.at(0).second;
        return parse_record(answer.at(0).second);
    }
};

TEST_F(InfoJobs, EveryUserModeJobAnswersOnEveryProject)
{
    // One user-mode drive for each of the seven projects in the table. Only node and serial are
    // kept, as that is what a worker is opened with; the pointers returned by add_vt and add_sx
    // are not needed later.
    const std::vector<std::pair<std::string, std::string>> drives = {
        {bay->node_of(*add_vt(VtProject::p3, VtMode::user, "VT3-1")), "VT3-1"},
        {bay->node_of(*add_vt(VtProject::p4, VtMode::user, "VT4-1")), "VT4-1"},
        {bay->node_of(*add_vt(VtProject::k8, VtMode::user, "VT8-1")), "VT8-1"},
        {bay->node_of(*add_vt(VtProject::n7, VtMode::user, "VT7-1")), "VT7-1"},
        {bay->node_of(*add_sx(SxProject::s4, SxMode::user, "SX4-1")), "SX4-1"},
        {bay->node_of(*add_sx(SxProject::s5, SxMode::user, "SX5-1")), "SX5-1"},
        {bay->node_of(*add_sx(SxProject::s6, SxMode::user, "SX6-1")), "SX6-1"},
    };
    // Each command must succeed on each drive, even where a project has nothing to tell: such a
    // job answers an empty record or an empty text, not an error. The command "ftl" is left out
    // because it fails on a SATA drive.
    const std::vector<std::string> commands = {"identify", "info",  "info -b", "smart", "bbt",    "pec", "events",
                                               "panic",    "unecc", "die",     "spb",   "health", "vpd", "check-pin"};
    for (const auto& [node, serial] : drives) {
        for (const auto& command : commands) {
            SCOPED_TRACE(serial + " " + command);
            const Messages answer = ask(node, serial, command);
            // Stops the test before answer[0] is read, as indexing an empty vector is undefined.
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].first, 0) << answer[0].second;
            // An empty text is a valid success without a record, as "vpd" gives on the SX5-1
            // drive, and is not handed to the parser.
            if (answer[0].second != "") {
                EXPECT_NO_THROW(parse_record(answer[0].second));
            }
        }
    }
}

TEST_F(InfoJobs, AnUnknownGenerationIsRefusedWhereTheGenerationDecides)
{
    // The session still opens (the drive is listed under its project), but no job takes the
    // drive for a generation it is not: the same drive answers once its firmware name is known.
    auto drive = add_vt(VtProject::p4, VtMode::user, "VTX-1");
    const std::string node = bay->node_of(*drive);
    // These are the commands whose answer depends on the generation. Each is run twice on the same
    // drive, first under a firmware name that stands for no generation and then under "p4", so a
    // refusal can only come from the name.
    for (const std::string command : {"info -b", "bbt", "pec", "events", "spb"}) {
        SCOPED_TRACE(command);
        // Must be set again in each round, since the previous round left the name at "p4".
        drive->content.firmware_name = "x9";
        const Messages refused = ask(node, "VTX-1", command);
        ASSERT_FALSE(refused.empty());
        // The last message holds the outcome, so the check looks at back() and allows other
        // messages before it. The ASSERT above keeps back() from being called on an empty vector.
        EXPECT_EQ(refused.back().first, -1) << refused.back().second;
        drive->content.firmware_name = "p4";
        const Messages answered = ask(node, "VTX-1", command);
        ASSERT_FALSE(answered.empty());
        EXPECT_EQ(answered.back().first, 0) << answered.back().second;
    }
    // With the unknown name back in place, "identify" still answers: it does not need the
    // generation, and the session itself opens.
    drive->content.firmware_name = "x9";
    EXPECT_EQ(record_of(node, "VTX-1", "identify").at("serial number").as_text(), "VTX-1");
}

TEST_F(InfoJobs, IdentityAndDiskInformationKeys)
{
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    auto s5 = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    EXPECT_EQ(keys_of(ask(bay->node_of(*p3), "VT3-1", "identify").at(0).second),
              (std::vector<std::string>{"model name", "serial number", "product version"}));

    // The twenty keys with which "info" starts on P3, P4 and S5 alike. What follows them differs
    // by project, so the expectations below give only the tail.
    const std::vector<std::string> common = {"serial number",   "model name",     "firmware version", "product version",
                                             "project",         "channel number", "ce number",        "lun number",
                                             "block number",    "plane number",   "page number",      "page size",
                                             "spare page size", "bit per cell",   "total raw size",   "flash id",
                                             "board config",    "die number",     "au size",          "raid config"};
    // Copies the common keys on each call before adding the tail, so one expectation does not leak
    // into the next.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> keys = common;
        keys.insert(keys.end(), tail.begin(), tail.end());
        return keys;
    };
    EXPECT_EQ(keys_of(ask(bay->node_of(*p3), "VT3-1", "info").at(0).second),
              with({"firmware name", "firmware type", "firmware branch", "firmware compile time", "mcu version",
                    "TCG OPAL support or not"}));
    // With -b the P3 answer shrinks from six keys after the common ones to just "firmware name".
    EXPECT_EQ(keys_of(ask(bay->node_of(*p3), "VT3-1", "info -b").at(0).second), with({"firmware name"}));
    EXPECT_EQ(keys_of(ask(bay->node_of(*s5), "SX5-1", "info").at(0).second),
              with({"firmware name", "firmware type", "firmware branch", "firmware compile time"}));
    // P4 puts "firmware name" after the compile time, while P3 and S5 put it first. The order is
    // compared, so sharing one tail between the projects would break this.
    EXPECT_EQ(keys_of(ask(bay->node_of(*p4), "VT4-1", "info").at(0).second),
              with({"firmware type", "firmware branch", "firmware compile time", "firmware name", "user version",
                    "user configuration", "loader version", "loader configuration", "branch hash", "branch commit"}));
    const Record info = record_of(bay->node_of(*p3), "VT3-1", "info");
    // The firmware name is reported as the drive gives it and the project separately: this drive
    // answers "!P4" for the one and "P3" for the other, so neither may be derived from the other.
    EXPECT_EQ(info.at("firmware name").as_text(), "!P4");
    // The value is a bytes entry, not text, so as_text is not the way to read it.
    EXPECT_TRUE(info.at("mcu version").is_bytes());
    EXPECT_EQ(info.at("project").as_text(), "P3");
}

TEST_F(InfoJobs, ProjectBranchesAnswerTheEmptyRecord)
{
    auto p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    auto k8 = add_vt(VtProject::k8, VtMode::user, "VT8-1");
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    // A success whose record has no entries. It is compared as text, so it differs from the empty
    // string that "vpd" gives on a SATA drive.
    const Messages empty = {{0, "{}"}};
    for (const auto& command : {"events", "panic", "unecc", "ftl"}) {
        EXPECT_EQ(ask(bay->node_of(*p4), "VT4-1", command), empty) << command;
    }
    EXPECT_EQ(ask(bay->node_of(*k8), "VT8-1", "events"), empty);
    EXPECT_EQ(ask(bay->node_of(*k8), "VT8-1", "panic"), empty);
    EXPECT_EQ(ask(bay->node_of(*p3), "VT3-1", "spb"), empty);
    // Unlike the empty answers above, P3 gives a real value here, with the boolean written as
    // False with a capital letter.
    EXPECT_EQ(ask(bay->node_of(*p3), "VT3-1", "check-pin"), (Messages{{0, "{'boot pin up': False}"}}));
    // Counts top-level keys only. The same command on P3 answers the empty record, so the 21 keys
    // show that P4 takes another branch.
    EXPECT_EQ(keys_of(ask(bay->node_of(*p4), "VT4-1", "spb").at(0).second).size(), 21u);
}

TEST_F(InfoJobs, SmartBadBlocksAndPecRecordsPerFamily)
{
    auto p4 = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto s6 = add_sx(SxProject::s6, SxMode::user, "SX6-1");
    // P4 and P3 both begin with "type", which S6 lacks, and only P4 has the runtime, last time,
    // total and life time parts.
    EXPECT_EQ(keys_of(ask(bay->node_of(*p4), "VT4-1", "smart").at(0).second),
              (std::vector<std::string>{"type", "standard smart", "runtime smart", "last time smart", "total smart",
                                        "life time smart", "internal smart"}));
    EXPECT_EQ(keys_of(ask(bay->node_of(*p3), "VT3-1", "smart").at(0).second),
              (std::vector<std::string>{"type", "standard smart", "internal smart"}));
    EXPECT_EQ(keys_of(ask(bay->node_of(*s6), "SX6-1", "smart").at(0).second),
              (std::vector<std::string>{"standard smart", "internal smart"}));
    EXPECT_EQ(keys_of(ask(bay->node_of(*p4), "VT4-1", "bbt").at(0).second),
              (std::vector<std::string>{"factory", "new", "total"}));
    // The same three tables as on P4, but with "total" before "new"; the two families write them
    // in different orders.
    EXPECT_EQ(keys_of(ask(bay->node_of(*p3), "VT3-1", "bbt").at(0).second),
              (std::vector<std::string>{"factory", "total", "new"}));
    EXPECT_EQ(keys_of(ask(bay->node_of(*p4), "VT4-1", "pec").at(0).second),
              (std::vector<std::string>{"pec table", "overview"}));
    // S6 puts the three figures beside the "pec" entry at the top level, where P4 has a "pec
    // table" and an "overview".
    EXPECT_EQ(keys_of(ask(bay->node_of(*s6), "SX6-1", "pec").at(0).second),
              (std::vector<std::string>{"min", "max", "ave", "pec"}));
}

TEST_F(InfoJobs, FailuresCarryTheirTexts)
{
    auto sx = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    // A drive that is present but whose family lacks the feature fails with -1, while P4 answers
    // the same command with an empty record.
    EXPECT_EQ(ask(bay->node_of(*sx), "SX5-1", "ftl"), (Messages{{-1, "Read FTL configuration info NOT support!"}}));
    EXPECT_EQ(ask(bay->node_of(*sx), "SX5-1", "vpd"), (Messages{{0, ""}}));
    // No drive was added under this node and serial. Opening the worker still succeeds, and the
    // failure comes as a single -1 message from the job. The texts are compared letter by letter,
    // down to the closing "!", which the "events" text does not have.
    EXPECT_EQ(ask("/dev/sg9", "GONE", "bbt"),
              (Messages{{-1, "Read bad block table faild(The feature not supported)!"}}));
    EXPECT_EQ(ask("/dev/sg9", "GONE", "events"), (Messages{{-1, "Read event log failed(The feature not supported)"}}));
    EXPECT_EQ(ask("/dev/sg9", "GONE", "die"), (Messages{{-1, "Read die information failed(disk not found)!"}}));
}

TEST_F(InfoJobs, LoaderWorkerJobs)
{
    auto vt = add_vt(VtProject::p4, VtMode::loader, "VTL-1");
    auto sx = add_sx(SxProject::s5, SxMode::loader, "SXL-1");
    // The first pair names its type so that the element type of the braced list can be deduced;
    // the second then converts to it.
    for (const auto& [node, serial] :
         {std::pair<std::string, std::string>{bay->node_of(*vt), "VTL-1"}, {bay->node_of(*sx), "SXL-1"}}) {
        // One worker runs all four commands of the round, so this also shows that a loader worker
        // can be used again after a job.
        DiskBCom worker(node, serial);
        WorkerMessages messages(worker);
        const Messages info = run_job(worker, messages, "info");
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].first, 0);
        // The expected project follows from the node: an nvme node means the P4 drive, otherwise
        // it is the SATA one. In loader mode the SATA drive answers "S4/S5/S6", the group rather
        // than its own project S5.
        EXPECT_EQ(parse_record(info[0].second).at("project").as_text(),
                  node.find("nvme") != std::string::npos ? "P4" : "S4/S5/S6");
        // Compares the whole message list with that of plain "info", so -b must not shorten the
        // record here as it does for a DiskCom worker.
        EXPECT_EQ(run_job(worker, messages, "info -b"), info) << "options change nothing";
        EXPECT_EQ(run_job(worker, messages, "check-pin").at(0).first, 0);
        EXPECT_EQ(run_job(worker, messages, "panic").size(), 1u);
    }
    DiskBCom missing("/dev/nvme9", "GONE");
    WorkerMessages messages(missing);
    const Messages failed = run_job(missing, messages, "info");
    // A failed loader "info" sends two messages, one numbered 1 and then the -1 with the reason.
    // Code that takes the first message for the outcome would miss the failure.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].first, 1) << "the trace first";
    EXPECT_EQ(failed[1], (std::pair<int, std::string>{-1, "Read disk information failed(The feature not supported)!"}));
    // Runs on the worker whose "info" has just failed. "check-pin" still answers with 0 although
    // the drive is missing, so a False here does not prove that a drive is present.
    EXPECT_EQ(run_job(missing, messages, "check-pin"), (Messages{{0, "{'boot pin up': False}"}}));
}

TEST_F(InfoJobs, WholeAnswersOfDrivesWithKnownContents)
{
    auto p3 = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto s4 = add_sx(SxProject::s4, SxMode::user, "SX4-1");
    const std::string nvme = bay->node_of(*p3);
    const std::string sata = bay->node_of(*s4);
    // Whole answers, compared as text. In the bad block tables, 'new' is what 'total' has beyond
    // 'factory': on P3, entry 3 has [38, 291] in total and [38] from the factory, which leaves 291
    // as new. The die list runs through the four channels before it moves to the next CE, giving 4
    // x 2 = 8 entries. An event without a description keeps its 'desc' key with an empty text.
    const struct {
        std::string node, serial, command, answer;
    } cases[] = {
        {nvme, "VT3-1", "identify",
         "{'model name': 'VELTRANE NVMe SSD P3 1TB', 'serial number': 'VT3-1', 'product version': '3.1.0'}"},
        {nvme, "VT3-1", "health", "{'health': 'good'}"},
        {nvme, "VT3-1", "unecc", "{'ecc': [], 'unecc': []}"},
        {nvme, "VT3-1", "bbt",
         "{'factory': {0: {0: [17]}, 1: {0: [24]}, 2: {0: [31]}, 3: {0: [38]}, 4: {0: [45]}, 5: {0: [52]}}, "
         "'total': {0: {0: [17]}, 1: {0: [24], 1: [68]}, 2: {0: [31]}, 3: {0: [38, 291]}, 4: {0: [45]}, 5: {0: [52]}}, "
         "'new': {1: {1: [68]}, 3: {0: [291]}}}"},
        {sata, "SX4-1", "identify",
         "{'model name': 'VELTRANE SATA SSD S4 512GB', 'serial number': 'SX4-1', 'product version': 'P1.0.0'}"},
        {sata, "SX4-1", "bbt",
         "{'factory': {0: {0: [17]}, 1: {1: [200]}}, 'total': {0: {0: [17]}, 1: {1: [200]}, 2: {0: [33]}}, "
         "'new': {2: {0: [33]}}}"},
        {sata, "SX4-1", "unecc",
         "{'ecc': [100, 101, 102, 103, 104, 105, 106, 107], 'unecc': [0, 1, 2, 0, 1, 2, 0, 1]}"},
        {sata, "SX4-1", "die",
         "{'die': [{'Channel': 0, 'CE': 0, 'LUN': 0}, {'Channel': 1, 'CE': 0, 'LUN': 0}, {'Channel': 2, 'CE': 0, "
         "'LUN': 0}, "
         "{'Channel': 3, 'CE': 0, 'LUN': 0}, {'Channel': 0, 'CE': 1, 'LUN': 0}, {'Channel': 1, 'CE': 1, 'LUN': 0}, "
         "{'Channel': 2, 'CE': 1, 'LUN': 0}, {'Channel': 3, 'CE': 1, 'LUN': 0}]}"},
        {sata, "SX4-1", "events",
         "{'event': [{'id': 28, 'time stamp': 19660, 'param0': 1, 'param1': 2, 'desc': ''}, "
         "{'id': 2, 'time stamp': 32768, 'param0': 3, 'param1': 17, 'desc': 'Grown bad block event'}, "
         "{'id': 1, 'time stamp': 65536, 'param0': 16, 'param1': 32, 'desc': 'UECC event'}]}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.node, c.serial, c.command), (Messages{{0, c.answer}})) << c.serial << " " << c.command;
    }
}
