/*
 * Lists every method the helper offers on the bus, with what each takes, returns and requires, and
 * finds a row by name. A row joins the D-Bus signatures of the arguments and of the reply to the
 * grant needed, the place where the call runs and a description of the arguments accepted. The
 * methods fall into three groups: those that open and drive a device node, those that only look at
 * the system, and WriteFile, the one that writes to /sys.
 */
#include "helper/service/bus_methods.h"

#include <algorithm>
#include <stdexcept>

namespace ondrel::helper {

namespace {
// Shared by Exists, ListDir and Resolve, so a change of wording here alters all three rows.
constexpr const char* PATH_WITHIN =
    "a plain absolute path (no \".\", \"..\", empty parts or control characters) below /sys or /dev; acted on "
    "where it leads with links followed only within that tree, through no /proc magic link and no folder "
    "that a user other than root may write (/dev/shm, /dev/mqueue): anything else is refused";
}

// In the signatures s is a string, i and u are signed and unsigned 32-bit integers, b is a
// boolean, ay a byte array, as a list of strings and h a file descriptor. NvmeAdminBatch's "iuhb"
// is thus a handle, a count, the batch file and the `continues` flag. Its data starts on a page
// boundary: 56 records of 72 bytes take 4032 bytes, so the data starts at 4096, while 57 take 4104
// and push it to 8192.
const std::array<BusMethod, 14> BUS_METHODS{{
    {"Open", "s", "i", MethodGrant::read_drive, MethodRuns::user_workers,
     "the name is /dev/nvme<N> or /dev/sg<N>, an sg node only when it is the generic node of an sd disk; opened "
     "with O_NOFOLLOW | O_NONBLOCK and kept only when it is a character device of the nvme or sg major; the "
     "handle belongs to the caller's connection"},
    {"Close", "i", "", MethodGrant::open_grant, MethodRuns::at_once, "a handle of the caller's connection"},
    {"NvmeAdmin", "iayay", "iayay", MethodGrant::each_command, MethodRuns::user_workers,
     "an NVMe handle of the caller's connection; a 72-byte record without metadata; the command sorted by "
     "opcode, vendor code, sub-command and direction (anything the tool does not send is destructive); data_len "
     "what the command itself transfers; data sent only with a command that sends it, exactly data_len bytes; "
     "the time limit clamped to the tool's for the command; issued into page-aligned buffers of whole pages"},
    {"SgIo", "iayayay", "iayayay", MethodGrant::each_command, MethodRuns::user_workers,
     "a SCSI-generic disk handle of the caller's connection; an 88-byte sg_io_hdr ('S', no scatter list, no "
     "flags); a 12- or 16-byte ATA PASS-THROUGH block whose protocol, direction and 512-byte sector count "
     "agree with dxfer_direction and dxfer_len; the ATA command sorted as NVMe commands are; data sent only "
     "to the device, exactly dxfer_len bytes; the time limit clamped; page-aligned buffers"},
    {"NvmeAdminBatch", "iuhb", "ii", MethodGrant::each_command, MethodRuns::after_the_last,
     "an NVMe handle of the caller's connection; 1 to 4096 commands that send data (or none) in a regular "
     "shared-memory file sealed against shrinking and no larger than the largest batch; the records read "
     "with pread and checked as NvmeAdmin's before anything is authorised or mapped; the data from the page "
     "after the records; `continues`: runs only if the batch before it on the handle ran whole"},
    {"Lspci", "", "s", MethodGrant::read_drive, MethodRuns::user_workers, "none: `lspci -D` run without a shell"},
    {"Mounts", "", "asasas", MethodGrant::read_drive, MethodRuns::user_workers,
     "none: the local mounts of /proc/self/mounts"},
    {"Exists", "s", "b", MethodGrant::read_drive, MethodRuns::user_workers, PATH_WITHIN},
    {"ListDir", "s", "bas", MethodGrant::read_drive, MethodRuns::user_workers, PATH_WITHIN},
    {"Resolve", "s", "s", MethodGrant::read_drive, MethodRuns::user_workers, PATH_WITHIN},
    {"FileSystemDevice", "s", "buu", MethodGrant::read_drive, MethodRuns::user_workers,
     "a mount point or a swap area in use"},
    {"BlockNodeDevice", "s", "buu", MethodGrant::read_drive, MethodRuns::user_workers,
     "a node below /dev, examined where it leads (as for Exists), or a swap area in use"},
    {"SwapAreas", "", "bas", MethodGrant::read_drive, MethodRuns::user_workers,
     "none: the first fields of /proc/swaps"},
    {"WriteFile", "ss", "b", MethodGrant::rescan_bus, MethodRuns::user_workers,
     "\"1\" to /sys/bus/pci/rescan, a PCI bus's rescan or a PCI function's remove file, written where it leads "
     "within /sys; a removal only once authorised and then, right before the write, never at or above a disk "
     "in use (system disk, mounted file system, swap, md or dm member), nor while those cannot be worked out"},
}};

// The reference points into the table itself, so it stays valid for as long as the program runs.
const BusMethod& bus_method(const std::string& name)
{
    // The names must be unique, since the first match is the one returned.
    const auto found = std::find_if(BUS_METHODS.begin(), BUS_METHODS.end(),
                                    [&](const BusMethod& method) { return name == method.name; });
    // An unknown name raises a logic_error, not a Refusal: names are expected to come from the
    // helper's own code, and must match the table exactly, including case.
    if (found == BUS_METHODS.end()) {
        throw std::logic_error("the helper's boundary has no method " + name);
    }
    return *found;
}

}  // namespace ondrel::helper
