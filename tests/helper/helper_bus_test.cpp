// The helper on its bus as callers meet it: the nodes it opens, whose handles a caller may use,
// the PCI removals it refuses, how a download's slices follow one another, and what a caller
// sees when the helper dies mid-call or the caller goes away.
#include "private_bus.h"

#include "disk/platform/device.h"
#include "disk/platform/linux/disks_in_use.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "helper/protocol/helper_names.h"
#include "utils/text_helpers.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cerrno>
#include <future>

using namespace ondrel;
using namespace ondrel::helper;

namespace {

// The PCI function of a disk's sysfs directory: all above its "/nvme/" part.
std::string pci_function_of(const std::string& disk)
{
    // For ".../0000:03:00.0/nvme/nvme0" this gives ".../0000:03:00.0". Without an "/nvme/" part
    // find returns npos and the whole path comes back.
    return disk.substr(0, disk.find("/nvme/"));
}

}  // namespace

class HelperOnItsBus : public PrivateHelperBus {};

TEST_F(HelperOnItsBus, OnlyControllerAndGenericNodesAreOpened)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    QDBusConnection bus = raw_connection("names");
    // The names go wrong in different ways: another kind of device, a namespace node, a trailing
    // character or slash, a doubled slash, a climb through "..", a bare name, nothing at all.
    for (const char* refused : {"/dev/sda", "/dev/nvme0/../sda", "/dev/sg1x", "/dev/../dev/sg1", "/dev/nvme0n1",
                                "/dev//nvme0", "nvme0", "/dev/nvme0/", ""}) {
        const QDBusMessage reply = raw_call(bus, "Open", {QString(refused)});
        EXPECT_EQ(reply.errorName(), ERROR_REFUSED) << refused;
    }
    // A plain controller node must open, or a helper that refused every name would pass the loop
    // above.
    const QDBusMessage opened = raw_call(bus, "Open", {QString("/dev/nvme0")});
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();

    // raw_call goes round the client to see the helper's own error name; through the client a
    // refusal shows only as -1.
    install_client();
    EXPECT_EQ(device::open_device("/dev/sda"), -1) << "the client's open fails as a failed open does";
}

TEST_F(HelperOnItsBus, AHandleServesOnlyTheCallerThatOpenedIt)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    QDBusConnection owner = raw_connection("owner");
    QDBusConnection other = raw_connection("other");
    const int handle = raw_call(owner, "Open", {QString("/dev/nvme0")}).arguments().value(0).toInt();
    NVME_PASS_THROUGH_CMD identify{};
    // Identify (0x06) with 1 in cdw10 asks for the controller's 4096-byte record. addr stays zero,
    // because the answer comes back as the reply's third argument and not through a pointer of
    // this process.
    identify.opcode = 0x06;
    identify.data_len = 4096;
    identify.cdw10 = 1;
    const QByteArray record(reinterpret_cast<const char*>(&identify), sizeof identify);

    // The stranger's calls come first, so the owner's command after them also shows that the
    // refused Close left the handle open.
    EXPECT_EQ(raw_call(other, "NvmeAdmin", {handle, record, QByteArray()}).errorName(), ERROR_REFUSED);
    EXPECT_EQ(raw_call(other, "Close", {handle}).errorName(), ERROR_REFUSED);
    const QDBusMessage own = raw_call(owner, "NvmeAdmin", {handle, record, QByteArray()});
    ASSERT_EQ(own.type(), QDBusMessage::ReplyMessage) << own.errorMessage().toStdString();
    EXPECT_EQ(own.arguments().value(2).toByteArray().size(), 4096) << "the controller record came back";
}

TEST_F(HelperOnItsBus, NoPciDeviceHoldingTheSystemDiskIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    install_client();
    const device::DisksInUse in_use = device::find_disks_in_use();
    ASSERT_TRUE(in_use.determined) << in_use.why_undetermined;
    ASSERT_FALSE(in_use.system_disks.empty());
    const std::string system_function = pci_function_of(in_use.system_disks.front());
    // Removing the bridge would take the disk below it along, so its remove file must be refused
    // as well.
    const std::string system_bridge = parent_of(system_function);

    // Besides the two direct remove files, this tries a file outside sysfs, a ".." that leads to
    // the remove file of the bridge's parent, and the driver's unbind file, which detaches a
    // controller without removing it.
    for (const std::string& path : {system_function + "/remove", system_bridge + "/remove", std::string("/etc/hosts"),
                                    system_bridge + "/../remove", std::string("/sys/bus/pci/drivers/nvme/unbind")}) {
        EXPECT_FALSE(system_view()->write_file(path, "1")) << path;
    }
    EXPECT_TRUE(system_view()->exists(system_function)) << "the system disk is still there";

    // Another controller's port goes when asked, so the refusals above are the rule's.
    const auto ports = device::list_ports();
    const auto other = std::find_if(ports.begin(), ports.end(), [&](const std::string& port) {
        return port != system_function && in_use.may_remove(port);
    });
    ASSERT_NE(other, ports.end());
    EXPECT_TRUE(system_view()->write_file(*other + "/remove", "1"));
    EXPECT_FALSE(system_view()->exists(*other));
}

TEST_F(HelperOnItsBus, AHelperKilledMidCallGivesTheCallerADeviceError)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--stall-on-opcode", "06"}));
    install_client();
    const int handle = device::open_device("/dev/nvme0");
    ASSERT_GT(handle, 0);
    // The call blocks until the helper answers or dies, so it runs on a second thread while this
    // one reads the helper's output and kills it.
    auto identify = std::async(std::launch::async, [handle] {
        std::vector<std::uint8_t> record(4096);
        return nvme::issue(handle, 0x06, 0, 0, Buffer(record), 2);
    });
    // The kill must wait for this line: any earlier, the command might not have reached the helper
    // yet.
    ASSERT_EQ(next_line(helper), "stalled");
    helper.kill();
    try {
        identify.get();
        ADD_FAILURE() << "the call answered";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_NE(std::string(error.what()).find("ondrel-helper did not answer"), std::string::npos) << error.what();
    }
}

TEST_F(HelperOnItsBus, ACallerThatLeavesHasItsNodesClosedAndTheIdleHelperLeaves)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--idle-exit-ms", "50"}));
    {
        QDBusConnection caller = raw_connection("leaving");
        const QDBusMessage opened = raw_call(caller, "Open", {QString("/dev/nvme0")});
        ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        // This only lets go of the name. Qt closes the connection once the last QDBusConnection
        // for it is gone, so the block has to end before the helper can see its caller leave.
        QDBusConnection::disconnectFromBus("leaving");
    }
    EXPECT_TRUE(helper.waitForFinished(120000)) << "the helper closed the node and left";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
}

// A download of 128 pieces of 64 KiB goes in several slices, sent before the first is answered.
// The drive meets the pieces in order, and none after one it refused.
TEST_F(HelperOnItsBus, ADownloadsSlicesReachTheDriveInOrderAndStopAtTheFirstFailedPiece)
{
    constexpr std::uint32_t piece_bytes = 64u << 10;
    constexpr std::size_t pieces = 128;
    struct Case {
        const char* what;
        std::size_t failing;  // pieces: none
    };
    for (const Case& c : {Case{"a whole download", pieces}, Case{"a piece of the first slice failing", 5},
                          Case{"a piece of a later slice failing", 90}}) {
        SCOPED_TRACE(c.what);
        QStringList options{"--bay", "one-nvme", "--trace-admin"};
        if (c.failing < pieces) {
            options << "--fail-download-piece" << QString::number(c.failing);
        }
        ASSERT_NO_FATAL_FAILURE(start_helper(options));
        install_client();
        const int handle = device::open_device("/dev/nvme0");
        ASSERT_GT(handle, 0);
        std::vector<std::uint8_t> image(pieces * piece_bytes, 0x5A);
        std::vector<NVME_PASS_THROUGH_CMD> commands(pieces);
        // These point into commands, which has its full size before the loop because growing it
        // would leave them dangling.
        std::vector<void*> records;
        for (std::size_t i = 0; i < pieces; ++i) {
            NVME_PASS_THROUGH_CMD& command = commands[i];
            command.opcode = 0x11;  // firmware image download: dwords, less one, and dword offset
            command.addr = reinterpret_cast<std::uintptr_t>(image.data() + i * piece_bytes);
            command.data_len = piece_bytes;
            // 65536 / 4 - 1 = 16383. Offsets rise by 16384 dwords, so piece 5 starts at 81920,
            // which the trace prints in hex as "admin 11 14000".
            command.cdw10 = piece_bytes / 4 - 1;
            command.cdw11 = static_cast<std::uint32_t>(i * piece_bytes / 4);
            records.push_back(&command);
        }
        const auto outcome = device_backend()->ioctl_batch(handle, NVME_IOCTL_ADMIN_CMD, records);
        std::vector<std::uint8_t> identify(4096);
        // This command marks the end of the trace: its line must directly follow the last expected
        // piece, so a piece sent on after the failure would show up before it.
        ASSERT_EQ(nvme::issue(handle, 0x06, 0, 0, Buffer(identify), 2), 0);

        // The refused piece counts as reached: failing 5 gives 6 pieces, 0 to 5, while 128 gives
        // min(129, 128) = 128.
        const std::size_t reached = std::min(c.failing + 1, pieces);
        EXPECT_EQ(outcome.issued, reached);
        EXPECT_EQ(outcome.last_result != 0, c.failing < pieces);
        for (std::size_t i = 0; i < reached; ++i) {
            ASSERT_EQ(next_line(helper).toStdString(),
                      QString("admin 11 %1").arg(commands[i].cdw11, 0, 16).toStdString());
        }
        EXPECT_EQ(next_line(helper).toStdString(), "admin 06 0") << "nothing reached the drive after the failed piece";
        device::close_device(handle);
        // The next case starts another helper in the same QProcess, which cannot start while this
        // one runs.
        stop(helper);
    }
}
