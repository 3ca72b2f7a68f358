// Opening a drive node: a name that promises an NVMe controller or a SCSI-generic node opens only
// when it is a character device of that major, never through a link. Tried on files made in a
// temporary folder (no drive node is opened).
#include "disk/platform/linux/drive_node.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ondrel;

TEST(DriveNode, TheKindIsTheNamesLastComponent)
{
    EXPECT_EQ(drive_node_kind("/dev/nvme0"), DriveNodeKind::nvme_controller);
    EXPECT_EQ(drive_node_kind("/dev/nvme12"), DriveNodeKind::nvme_controller);
    EXPECT_EQ(drive_node_kind("/dev/sg3"), DriveNodeKind::scsi_generic);
    EXPECT_EQ(drive_node_kind("/dev/nvme0n1"), DriveNodeKind::other);
    EXPECT_EQ(drive_node_kind("/dev/nvme01"), DriveNodeKind::other);
    EXPECT_EQ(drive_node_kind("/dev/sda"), DriveNodeKind::other);
}

TEST(DriveNode, ANameThatIsNoDeviceOfItsMajorDoesNotOpen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string base = folder.path().toStdString();
    const int file = ::open((base + "/nvme0").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkfifo((base + "/sg0").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((base + "/nvme0").c_str(), (base + "/nvme1").c_str()), 0);

    EXPECT_EQ(open_drive_node(base + "/nvme0"), -1) << "a regular file";
    EXPECT_EQ(open_drive_node(base + "/sg0"), -1) << "a FIFO, which would otherwise open at once";
    EXPECT_EQ(open_drive_node(base + "/nvme1"), -1) << "a link";
    if (::mknod((base + "/sg1").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(open_drive_node(base + "/sg1"), -1) << "the null device under a generic node's name";
    }

    const int plain = open_drive_node(folder.path().toStdString());  // a name that promises nothing
    EXPECT_GE(plain, 0) << "other names open as they are";
    ::close(plain);
}
