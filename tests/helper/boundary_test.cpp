// The helper's boundary as a local user who is not root meets it, on a private bus: each way in
// that a root service for every local user must keep shut, tried, and refused cleanly, while the
// calls the tool makes still pass. And the boundary's table: the methods the helper offers are
// the ones its table and README name, with the same arguments.
#include "private_bus.h"

#include "disk/disk_cmd.h"
#include "disk/platform/linux/nvme_passthrough.h"
#include "disk/platform/linux/scsi_passthrough.h"
#include "helper/protocol/transfer_limits.h"
#include "helper/service/bus_methods.h"
#include "helper/service/user_allowances.h"

#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::helper;

namespace {

QByteArray record_of(const NVME_PASS_THROUGH_CMD& command)
{
    return QByteArray(reinterpret_cast<const char*>(&command), sizeof command);
}

NVME_PASS_THROUGH_CMD identify(std::uint32_t data_len)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = 0x06;
    command.data_len = data_len;
    command.cdw10 = 1;
    return command;
}

NVME_PASS_THROUGH_CMD vendor(std::uint8_t opcode, int code, int sub, std::uint32_t data_len)
{
    NVME_PASS_THROUGH_CMD command{};
    command.opcode = opcode;
    command.data_len = data_len;
    command.cdw10 = data_len / 4;
    command.cdw12 = static_cast<std::uint32_t>(code << 24 | sub << 16);
    return command;
}

// The methods of the helper's interface as its introspection tells them: name, then the
// signatures of what goes in and what comes out.
std::map<QString, QString> introspected_methods(const QString& xml)
{
    std::map<QString, QString> methods;
    QXmlStreamReader reader(xml);
    bool ours = false;
    QString method;
    QString in, out;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attributes = reader.attributes();
        if (reader.isStartElement() && reader.name() == QLatin1String("interface")) {
            ours = attributes.value("name") == QLatin1String(INTERFACE);
        } else if (ours && reader.isStartElement() && reader.name() == QLatin1String("method")) {
            method = attributes.value("name").toString();
            in.clear();
            out.clear();
        } else if (ours && reader.isStartElement() && reader.name() == QLatin1String("arg")) {
            (attributes.value("direction") == QLatin1String("out") ? out : in) += attributes.value("type");
        } else if (ours && reader.isEndElement() && reader.name() == QLatin1String("method")) {
            methods[method] = in + " -> " + out;
        }
    }
    return methods;
}

// The mappings of a process that are shared-memory files.
int shared_memory_mappings(qint64 pid)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return static_cast<int>(maps.readAll().count("/memfd:"));
}

// A batch file of `pieces` firmware image pieces of 4096 bytes whose data was never written:
// sparse, it takes no memory until something maps and touches it.
int sparse_batch_file(std::uint32_t pieces)
{
    const int file = ::memfd_create("sparse", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::vector<NVME_PASS_THROUGH_CMD> records(pieces);
    for (std::uint32_t i = 0; i < pieces; ++i) {
        records[i].opcode = 0x11;
        records[i].data_len = 4096;
        records[i].cdw10 = 1023;
        records[i].cdw11 = i * 1024;
    }
    const auto size = static_cast<off_t>(batch_data_offset(pieces) + std::size_t{pieces} * 4096);
    if (file < 0 || ::ftruncate(file, size) != 0 || ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK) != 0 ||
        ::pwrite(file, records.data(), records.size() * sizeof records[0], 0) < 0) {
        return -1;
    }
    return file;
}

}  // namespace

class HelperBoundary : public PrivateHelperBus {
protected:
    // Runs `dbus-send` on the private bus as the user nobody (uid 65534): another local user.
    QString call_as_nobody(const QString& method)
    {
        ::chmod(folder.path().toLocal8Bit().constData(), 0755);
        ::chmod(folder.filePath("bus").toLocal8Bit().constData(), 0777);
        QProcess send;
        send.setProcessChannelMode(QProcess::MergedChannels);
        send.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "dbus-send", "--bus=" + address,
                               "--print-reply", "--reply-timeout=60000", QString("--dest=") + BUS_NAME, OBJECT_PATH,
                               QString(INTERFACE) + "." + method});
        send.waitForFinished(90000);
        return QString::fromUtf8(send.readAll());
    }

    int open_nvme(QDBusConnection bus)
    {
        const QDBusMessage opened = raw_call(bus, "Open", {QString("/dev/nvme0")});
        EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        return opened.arguments().value(0).toInt();
    }
};

TEST_F(HelperBoundary, TheTableNamesEveryMethodTheHelperOffersAndTheReadmeShowsIt)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    QDBusMessage introspect =
        QDBusMessage::createMethodCall(BUS_NAME, OBJECT_PATH, "org.freedesktop.DBus.Introspectable", "Introspect");
    const QDBusMessage xml = raw_connection("introspect").call(introspect, QDBus::Block, 60000);
    ASSERT_EQ(xml.type(), QDBusMessage::ReplyMessage) << xml.errorMessage().toStdString();
    const auto offered = introspected_methods(xml.arguments().value(0).toString());

    std::map<QString, QString> tabled;
    for (const BusMethod& method : BUS_METHODS) {
        tabled[method.name] = QString(method.arguments) + " -> " + method.answers;
    }
    EXPECT_EQ(offered, tabled);

    QFile readme(ONDREL_HELPER_README);
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << ONDREL_HELPER_README;
    const QString text = QString::fromUtf8(readme.readAll());
    for (const BusMethod& method : BUS_METHODS) {
        EXPECT_TRUE(text.contains(QString("| `%1(").arg(method.name))) << method.name << " has no row in the README";
    }
}

// The view methods on this machine's own /sys and /dev (read only), through a link that anyone
// can make in /dev/shm: the helper looks only where a path leads within those trees.
TEST_F(HelperBoundary, ViewMethodsLookOnlyWithinSysAndDevAndNeverThroughAFolderOthersMayWrite)
{
    const QString to_root = QString("/dev/shm/ondrel-boundary-%1-root").arg(::getpid());
    const QString upwards = QString("/dev/shm/ondrel-boundary-%1-up").arg(::getpid());
    ASSERT_EQ(::symlink("/", to_root.toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../../root", upwards.toLocal8Bit().constData()), 0);
    ASSERT_NO_FATAL_FAILURE(start_helper({"--view", "linux"}));
    QDBusConnection bus = raw_connection("viewer");

    struct Case {
        const char* method;
        QString path;
    };
    for (const Case& c : {Case{"ListDir", to_root + "/root"}, Case{"Exists", to_root + "/etc/shadow"},
                          Case{"Resolve", to_root + "/etc/shadow"}, Case{"ListDir", upwards},
                          Case{"ListDir", "/dev/shm"}, Case{"Exists", "/dev/fd/0"}, Case{"Resolve", "/dev/stdin"},
                          Case{"ListDir", "/dev/../root"}, Case{"Exists", "/etc/shadow"}}) {
        EXPECT_EQ(raw_call(bus, c.method, {c.path}).errorName(), ERROR_REFUSED)
            << c.method << " " << c.path.toStdString();
    }

    const QDBusMessage dev = raw_call(bus, "ListDir", {QString("/dev")});
    ASSERT_EQ(dev.type(), QDBusMessage::ReplyMessage) << dev.errorMessage().toStdString();
    EXPECT_TRUE(dev.arguments().value(1).toStringList().contains("null"));
    EXPECT_TRUE(raw_call(bus, "Exists", {QString("/sys/bus")}).arguments().value(0).toBool());
    EXPECT_FALSE(raw_call(bus, "Exists", {QString("/sys/no-such-entry")}).arguments().value(0).toBool());
    EXPECT_EQ(raw_call(bus, "Resolve", {QString("/sys/bus/../bus")}).errorName(), ERROR_REFUSED) << "not plain";
    ::unlink(to_root.toLocal8Bit().constData());
    ::unlink(upwards.toLocal8Bit().constData());
}

// A caller that polkit grants nothing gets no handle, and batches it sends map nothing: the
// helper holds none of its memory.
TEST_F(HelperBoundary, NothingIsOpenedOrMappedForACallerNobodyAuthorised)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", ""}));
    QDBusConnection stranger = raw_connection("stranger");
    EXPECT_EQ(raw_call(stranger, "Open", {QString("/dev/nvme0")}).errorName(), ERROR_NOT_AUTHORISED);
    EXPECT_EQ(raw_call(stranger, "Lspci", {}).errorName(), ERROR_NOT_AUTHORISED);
    EXPECT_EQ(raw_call(stranger, "ListDir", {QString("/sys/bus/pci/devices")}).errorName(), ERROR_NOT_AUTHORISED);
    stop(helper);

    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", "read-drive"}));
    const int handle = open_nvme(stranger);
    for (int i = 0; i < 6; ++i) {
        const int file = sparse_batch_file(4096);
        ASSERT_GE(file, 0);
        const QDBusMessage batch = raw_call(stranger, "NvmeAdminBatch",
                                            {handle, 4096u, QVariant::fromValue(QDBusUnixFileDescriptor(file)), false});
        EXPECT_EQ(batch.errorName(), ERROR_NOT_AUTHORISED);
        ::close(file);
    }
    EXPECT_EQ(shared_memory_mappings(helper.processId()), 0) << "the helper mapped a file nobody authorised";

    stop(helper);
    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", "read-drive,upgrade-firmware"}));
    const int granted = open_nvme(stranger);
    const int file = sparse_batch_file(4);
    const QDBusMessage batch =
        raw_call(stranger, "NvmeAdminBatch", {granted, 4u, QVariant::fromValue(QDBusUnixFileDescriptor(file)), false});
    ::close(file);
    ASSERT_EQ(batch.type(), QDBusMessage::ReplyMessage) << batch.errorMessage().toStdString();
    EXPECT_EQ(shared_memory_mappings(helper.processId()), 1) << "an authorised batch is mapped (and kept)";
}

// With only read-drive granted, commands that carry a read code but write, control, or go to
// the other family's node are not reads; records that misstate their transfer are refused.
TEST_F(HelperBoundary, ACommandIsCarriedOnlyUnderItsOwnActionAndWithItsOwnLength)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", "read-drive"}));
    QDBusConnection reader = raw_connection("reader");
    const int nvme = open_nvme(reader);

    const auto write_with_read_code = vendor(0xF1, NVME_VU_GET_DEVICE_INFO, 3, 4096);
    const auto control_with_read_code = vendor(0xF0, NVME_VU_GET_DEVICE_INFO, 3, 0);
    EXPECT_EQ(
        raw_call(reader, "NvmeAdmin", {nvme, record_of(write_with_read_code), QByteArray(4096, '\0')}).errorName(),
        ERROR_NOT_AUTHORISED);
    EXPECT_EQ(raw_call(reader, "NvmeAdmin", {nvme, record_of(control_with_read_code), QByteArray()}).errorName(),
              ERROR_NOT_AUTHORISED);

    NVME_PASS_THROUGH_CMD smart_log{};
    smart_log.opcode = 0x02;
    smart_log.nsid = 0xFFFFFFFF;
    smart_log.data_len = 512;
    smart_log.cdw10 = 2 | 0xFFFFu << 16;  // NUMD 65535: 256 KiB
    for (const auto& refused : {identify(16), identify(0), smart_log}) {
        EXPECT_EQ(raw_call(reader, "NvmeAdmin", {nvme, record_of(refused), QByteArray()}).errorName(), ERROR_REFUSED);
    }
    const QDBusMessage read = raw_call(reader, "NvmeAdmin", {nvme, record_of(identify(4096)), QByteArray()});
    ASSERT_EQ(read.type(), QDBusMessage::ReplyMessage) << read.errorMessage().toStdString();
    EXPECT_EQ(read.arguments().value(2).toByteArray().size(), 4096);

    // An ATA block goes only to a SCSI disk's generic node, and a data-out vendor command with a
    // read code is not a read.
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_TO_DEV;
    header.cmd_len = 16;
    header.mx_sb_len = 32;
    header.dxfer_len = 512;
    const QByteArray sg_header(reinterpret_cast<const char*>(&header), sizeof header);
    const QByteArray read_code_out("\x85\x0D\x26\x24\x00\x00\x01\x00\x00\x00\x00\x00\x00\xE0\xFF\x00", 16);
    EXPECT_EQ(raw_call(reader, "SgIo", {nvme, sg_header, read_code_out, QByteArray(512, '\0')}).errorName(),
              ERROR_REFUSED);
    const QDBusMessage sg = raw_call(reader, "Open", {QString("/dev/sg1")});
    ASSERT_EQ(sg.type(), QDBusMessage::ReplyMessage) << sg.errorMessage().toStdString();
    EXPECT_EQ(
        raw_call(reader, "SgIo", {sg.arguments().value(0).toInt(), sg_header, read_code_out, QByteArray(512, '\0')})
            .errorName(),
        ERROR_NOT_AUTHORISED);
    EXPECT_EQ(raw_call(reader, "NvmeAdmin", {sg.arguments().value(0).toInt(), record_of(identify(4096)), QByteArray()})
                  .errorName(),
              ERROR_REFUSED);
}

// Sixteen calls of one user that never end (a drive that does not answer) fill that user's
// workers; its next calls wait and, past its allowance, are refused. Another user is answered
// meanwhile.
TEST_F(HelperBoundary, AUserWhoseCallsNeverEndHoldsUpNoOtherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "calling as another user needs root";
    }
    ASSERT_NO_FATAL_FAILURE(start_helper({"--stall-on-opcode", "06"}));
    QDBusConnection stalling = raw_connection("stalling");
    const int handle = open_nvme(stalling);
    std::vector<QDBusPendingCall> pending;
    for (std::size_t i = 0; i < UserLimits::CALLS; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(BUS_NAME, OBJECT_PATH, INTERFACE, "NvmeAdmin");
        call.setArguments({handle, record_of(identify(4096)), QByteArray()});
        pending.push_back(stalling.asyncCall(call, 600000));
    }
    ASSERT_EQ(next_line(helper), "stalled");

    const QString answered = call_as_nobody("Lspci");
    EXPECT_TRUE(answered.contains("method return")) << "another user is answered: " << answered.toStdString();
    EXPECT_EQ(raw_call(stalling, "Lspci", {}).errorName(), ERROR_LIMIT) << "the stalled user's allowance is spent";
    EXPECT_EQ(raw_call(raw_connection("same user"), "Open", {QString("/dev/nvme0")}).errorName(), ERROR_LIMIT)
        << "over all its connections";
    for (const auto& call : pending) {
        EXPECT_FALSE(call.isFinished());
    }
}

TEST_F(HelperBoundary, AUserHoldsAtMostItsNodesOverAllItsConnections)
{
    ASSERT_NO_FATAL_FAILURE(start_helper());
    std::size_t opened = 0;
    QString refusal;
    for (int connection = 0; connection < 3 && refusal.isEmpty(); ++connection) {
        QDBusConnection bus = raw_connection(QString("holder-%1").arg(connection));
        for (int i = 0; i < 30 && refusal.isEmpty(); ++i) {
            const QDBusMessage reply = raw_call(bus, "Open", {QString("/dev/nvme0")});
            if (reply.type() == QDBusMessage::ReplyMessage) {
                ++opened;
            } else {
                refusal = reply.errorName();
            }
        }
    }
    EXPECT_EQ(opened, UserLimits::HANDLES);
    EXPECT_EQ(refusal, ERROR_LIMIT);
}

// Whether a removal may go is worked out only for a caller polkit let rescan, and right before
// the write.
TEST_F(HelperBoundary, ARemovalIsAuthorisedBeforeTheDisksInUseAreExamined)
{
    ASSERT_NO_FATAL_FAILURE(start_helper({"--allow", "read-drive"}));
    QDBusConnection bus = raw_connection("remover");
    const QString remove("/sys/bus/pci/devices/0000:03:00.0/remove");
    EXPECT_EQ(raw_call(bus, "WriteFile", {remove, QString("1")}).errorName(), ERROR_NOT_AUTHORISED);
    EXPECT_EQ(raw_call(bus, "WriteFile", {QString("/etc/hosts"), QString("1")}).errorName(), ERROR_REFUSED)
        << "a file no caller may write is refused whatever polkit says";
}

// The helper's PolkitAuthority against a stand-in for polkit on the private bus.
TEST_F(HelperBoundary, PolkitIsAskedAboutTheCallerAndItsAnswerHolds)
{
    ASSERT_NO_FATAL_FAILURE(
        start_polkit({"--allow", "org.ondrel.helper.read-drive", "--dismiss", "org.ondrel.helper.rescan-bus"}));
    ASSERT_NO_FATAL_FAILURE(start_helper({"--authority", "polkit"}));
    QDBusConnection bus = raw_connection("asker");
    const QDBusMessage listed = raw_call(bus, "Lspci", {});
    EXPECT_EQ(listed.type(), QDBusMessage::ReplyMessage) << listed.errorMessage().toStdString();
    EXPECT_EQ(next_line(polkit), "check org.ondrel.helper.read-drive system-bus-name " + bus.baseService() + " 1");

    const int handle = open_nvme(bus);
    NVME_PASS_THROUGH_CMD commit{};
    commit.opcode = 0x10;
    commit.cdw10 = 8;
    EXPECT_EQ(raw_call(bus, "NvmeAdmin", {handle, record_of(commit), QByteArray()}).errorName(), ERROR_NOT_AUTHORISED)
        << "denied";
    EXPECT_EQ(raw_call(bus, "WriteFile", {QString("/sys/bus/pci/rescan"), QString("1")}).errorName(),
              ERROR_NOT_AUTHORISED)
        << "dismissed";
    stop(polkit);
    QDBusConnection later = raw_connection("after polkit left");
    EXPECT_EQ(raw_call(later, "Lspci", {}).errorName(), ERROR_NOT_AUTHORISED) << "polkit absent";
}

// A prompt left open holds only the call that waits for it.
TEST_F(HelperBoundary, APromptLeftOpenHoldsUpOnlyItsOwnCall)
{
    ASSERT_NO_FATAL_FAILURE(start_polkit({"--allow", "org.ondrel.helper.read-drive", "--hold-first"}));
    ASSERT_NO_FATAL_FAILURE(start_helper({"--authority", "polkit"}));
    QDBusConnection waiting = raw_connection("waiting for a password");
    QDBusMessage call = QDBusMessage::createMethodCall(BUS_NAME, OBJECT_PATH, INTERFACE, "Lspci");
    const QDBusPendingCall held = waiting.asyncCall(call, 600000);
    ASSERT_TRUE(next_line(polkit).startsWith("check org.ondrel.helper.read-drive"));

    const QDBusMessage other = raw_call(raw_connection("another caller"), "Lspci", {});
    EXPECT_EQ(other.type(), QDBusMessage::ReplyMessage) << other.errorMessage().toStdString();
    EXPECT_FALSE(held.isFinished());
}
