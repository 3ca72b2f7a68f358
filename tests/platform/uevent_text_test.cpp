// Kernel uevents as the kernel sends them over netlink ("ACTION@DEVPATH" header, NUL-ended
// variables) and as `udevadm monitor --property` prints them (one variable a line, DEVNAME as a
// path); see the kernel's Documentation/ABI (sysfs-uevent) and lib/kobject_uevent.c.
#include "disk/errors.h"
#include "disk/platform/linux/uevent_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrel;
using namespace std::string_literals;

namespace {

// Raw event text with the fields it must give. The text is a std::string because NULs separate the
// netlink variables; devname is the name below /dev, empty when the device has no node, and seqnum
// is nullopt when the event has no SEQNUM.
struct GoodEvent {
    const char* name;
    std::string text;
    const char* action;
    const char* devname;
    const char* subsystem;
    const char* devpath;
    std::optional<std::uint64_t> seqnum;
};

// The s suffix keeps the embedded NULs; a plain literal turned into std::string would end at the
// first one. A digit placed right after \0 would be read as part of an octal escape, so keep a
// letter there. DEVNAME=/dev/nvme12 and DEVNAME=nvme3 both give a bare name. 18446744073709551615
// is 2^64 - 1, the largest sequence number that fits.
const GoodEvent GOOD_EVENTS[] = {
    {"NvmeControllerAddedOverNetlink",
     "add@/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0\0ACTION=add\0"
     "DEVPATH=/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0\0SUBSYSTEM=nvme\0MAJOR=241\0MINOR=0\0"
     "DEVNAME=nvme0\0SEQNUM=4093\0"s,
     "add", "nvme0", "nvme", "/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", 4093},
    {"GenericNodeRemovedOverNetlink",
     "remove@/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/scsi_generic/sg2\0ACTION=remove\0"
     "DEVPATH=/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/scsi_generic/sg2\0"
     "SUBSYSTEM=scsi_generic\0MAJOR=21\0MINOR=2\0DEVNAME=sg2\0SEQNUM=5120\0"s,
     "remove", "sg2", "scsi_generic",
     "/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/scsi_generic/sg2", 5120},
    {"PropertyLinesWithTheNodeAsAPath",
     "ACTION=add\nDEVPATH=/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme12\nSUBSYSTEM=nvme\n"
     "DEVNAME=/dev/nvme12\nSEQNUM=18446744073709551615\nMAJOR=241\nMINOR=12\n",
     "add", "nvme12", "nvme", "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme12", 18446744073709551615ULL},
    {"PropertyLinesWithoutAFinalLineEnd",
     "ACTION=change\nDEVPATH=/devices/virtual/nvme-fabrics/ctl/nvme3\nSUBSYSTEM=nvme\nDEVNAME=nvme3", "change", "nvme3",
     "nvme", "/devices/virtual/nvme-fabrics/ctl/nvme3", std::nullopt},
    {"ADeviceWithoutANode",
     "bind@/devices/pci0000:00/0000:00:1c.4/0000:03:00.0\0ACTION=bind\0"
     "DEVPATH=/devices/pci0000:00/0000:00:1c.4/0000:03:00.0\0SUBSYSTEM=pci\0DRIVER=nvme\0PCI_CLASS=10802\0"
     "PCI_ID=1FFF:5016\0PCI_SLOT_NAME=0000:03:00.0\0MODALIAS=pci:v00001FFFd00005016sv*sd*bc01sc08i02\0SEQNUM=7\0"s,
     "bind", "", "pci", "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0", 7},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// parameter would be shown as a dump of its bytes.
void PrintTo(const GoodEvent& good, std::ostream* out)
{
    *out << good.name;
}

class GoodUevents : public ::testing::TestWithParam<GoodEvent> {};

TEST_P(GoodUevents, GiveTheEventsFields)
{
    const GoodEvent& good = GetParam();
    const DeviceEvent event = parse_uevent(good.text);
    EXPECT_EQ(event.action, good.action);
    EXPECT_EQ(event.devname, good.devname);
    EXPECT_EQ(event.subsystem, good.subsystem);
    EXPECT_EQ(event.devpath, good.devpath);
    EXPECT_EQ(event.seqnum, good.seqnum);
    // node() puts /dev/ in front again, but stays empty for an event without a device node instead
    // of giving a bare /dev/.
    EXPECT_EQ(event.node(), *good.devname == '\0' ? "" : std::string("/dev/") + good.devname);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernel, GoodUevents, ::testing::ValuesIn(GOOD_EVENTS),
                         [](const auto& test) { return std::string(test.param.name); });

// These strings must stay above BAD_EVENTS and in this order: they are built at program start in
// order of definition, and the later ones are made from the earlier.
const std::string NVME_PATH = "/devices/pci0000:00/0000:00:1c.4/0000:03:00.0/nvme/nvme0";
// Three valid variables, each with its ending NUL, so a variable appended to them is field 4.
const std::string NVME_VARIABLES = "ACTION=add\0DEVPATH="s + NVME_PATH + "\0SUBSYSTEM=nvme\0"s;

struct BadEvent {
    const char* name;
    std::string text;
    const char* named;  // what the error names
};

// Fields count from 1, an empty one included: the second NUL after ACTION=add makes field 2. A
// header must agree with both ACTION and DEVPATH. 18446744073709551616 is 2^64, one past the
// largest SEQNUM. Once NULs separate the variables, a line break belongs to the value, so nvme0, a
// line break and DEVNAME=sda are one bad value and not a second variable.
const BadEvent BAD_EVENTS[] = {
    {"Empty", "", "ACTION"},
    {"NoAction", "DEVPATH="s + NVME_PATH + "\0SUBSYSTEM=nvme\0DEVNAME=nvme0\0"s, "ACTION"},
    {"NoDevpath", "ACTION=add\0SUBSYSTEM=nvme\0DEVNAME=nvme0\0"s, "DEVPATH"},
    {"NoSubsystem", "ACTION=add\0DEVPATH="s + NVME_PATH + "\0DEVNAME=nvme0\0"s, "SUBSYSTEM"},
    {"ActionOutsideTheKernelsTable", "ACTION=plugged\0DEVPATH="s + NVME_PATH + "\0SUBSYSTEM=nvme\0"s, "ACTION"},
    {"HeaderOfAnotherAction", "remove@"s + NVME_PATH + "\0"s + NVME_VARIABLES, "header"},
    {"HeaderOfAnotherDevice", "add@/devices/virtual/nvme-fabrics/ctl/nvme0\0"s + NVME_VARIABLES, "header"},
    {"FieldWithoutEquals", NVME_VARIABLES + "DEVNAME\0"s, "field 4"},
    {"EmptyKey", NVME_VARIABLES + "=nvme0\0"s, "field 4"},
    {"KeyOfOtherCharacters", NVME_VARIABLES + "DEV-NAME=nvme0\0"s, "field 4"},
    {"EmptyFieldInTheMiddle", "ACTION=add\0\0DEVPATH="s + NVME_PATH + "\0SUBSYSTEM=nvme\0"s, "field 2"},
    {"VariableGivenTwice", NVME_VARIABLES + "DEVNAME=nvme0\0DEVNAME=nvme1\0"s, "DEVNAME"},
    {"SeqnumNotANumber", NVME_VARIABLES + "SEQNUM=12a\0"s, "SEQNUM"},
    {"SeqnumPastSixtyFourBits", NVME_VARIABLES + "SEQNUM=18446744073709551616\0"s, "SEQNUM"},
    {"NodeOutsideDev", NVME_VARIABLES + "DEVNAME=/etc/shadow\0"s, "DEVNAME"},
    {"NodeClimbingOutOfDev", NVME_VARIABLES + "DEVNAME=../sda\0"s, "DEVNAME"},
    {"NodeWithDotDotInside", NVME_VARIABLES + "DEVNAME=/dev/disk/../../sda\0"s, "DEVNAME"},
    {"RelativeDevpath", "ACTION=add\0DEVPATH=devices/nvme0\0SUBSYSTEM=nvme\0"s, "DEVPATH"},
    {"DevpathClimbingOut", "ACTION=add\0DEVPATH=/devices/../../etc\0SUBSYSTEM=nvme\0"s, "DEVPATH"},
    {"SubsystemWithASlash", "ACTION=add\0DEVPATH="s + NVME_PATH + "\0SUBSYSTEM=nvme/x\0"s, "SUBSYSTEM"},
    {"ControlCharacterInAValue", NVME_VARIABLES + "DEVNAME=nvme\x1b[2J0\0"s, "DEVNAME"},
    {"LineBreakInANulSeparatedValue", NVME_VARIABLES + "DEVNAME=nvme0\nDEVNAME=sda\0"s, "DEVNAME"},
    {"UdevsOwnBinaryMessage", "libudev\0\xfe\xed\xca\xfe\x28\0\0\0"s, "field 1"},
};

void PrintTo(const BadEvent& bad, std::ostream* out)
{
    *out << bad.name;
}

class BadUevents : public ::testing::TestWithParam<BadEvent> {};

TEST_P(BadUevents, AreRefusedNamingWhatIsWrong)
{
    const BadEvent& bad = GetParam();
    try {
        parse_uevent(bad.text);
        FAIL() << "accepted";
    } catch (const report_tool_error& error) {
        EXPECT_NE(std::string(error.what()).find(bad.named), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("uevent"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Malformed, BadUevents, ::testing::ValuesIn(BAD_EVENTS),
                         [](const auto& test) { return std::string(test.param.name); });

// An event of `variables` variables in all, the last one padded so the text is `size` bytes.
std::string event_of(std::size_t variables, std::size_t size)
{
    // The base text holds three variables and PAD is the last, so the loop adds variables - 4: for
    // 64 these are V3 to V62.
    std::string text = NVME_VARIABLES;
    for (std::size_t index = 3; index + 1 < variables; ++index) {
        text += "V" + std::to_string(index) + "=x\0"s;
    }
    const std::string last = "PAD=";
    // The final 1 leaves room for the closing NUL. For 64 variables the text is 444 bytes by now,
    // so 2048 - 444 - 4 - 1 = 1599 padding characters follow. The size passed in must be large
    // enough, as the unsigned subtraction would wrap around otherwise.
    text += last + std::string(size - text.size() - last.size() - 1, 'p') + "\0"s;
    return text;
}

TEST(UeventBounds, TheKernelsLimitsHoldExactly)
{
    // The kernel's event: at most 64 variables (UEVENT_NUM_ENVP) in a 2048-byte buffer
    // (UEVENT_BUFFER_SIZE), and the netlink header in front of them.
    EXPECT_NO_THROW(parse_uevent(event_of(64, 2048)));
    EXPECT_THROW(parse_uevent(event_of(65, 2048)), report_tool_error);
    const std::string header = "add@" + NVME_PATH + "\0"s;
    // The header adds 61 bytes in front, and neither they nor the extra field count against the
    // limits.
    EXPECT_NO_THROW(parse_uevent(header + event_of(64, 2048)));
    EXPECT_THROW(parse_uevent(header + event_of(64, 65536)), report_tool_error) << "far more than the buffer holds";
    EXPECT_THROW(parse_uevent(std::string(200, '\n')), report_tool_error) << "a run of empty lines";
    EXPECT_THROW(parse_uevent(std::string(1u << 20, '\n')), report_tool_error) << "a flood of them";
}

}  // namespace
