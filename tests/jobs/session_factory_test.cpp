/*
 * Puts emulated NVMe and SATA drives into a bay, opens their paths through DiskUser and
 * DiskLoader, and checks by dynamic_cast which session type came back. The cases cover a drive in
 * the matching mode, a drive in the other mode, and paths that give no session at all.
 */
#include "disk/disk_user.h"
#include "disk/projects/sata_family/sx_msic.h"
#include "disk/projects/sata_family/sx_user.h"
#include "disk/projects/nvme_family/vt_misc.h"
#include "disk/projects/nvme_family/vt_user.h"
#include "support/family_bay.h"

using namespace ondrel;
using namespace ondrel::emulator;

class SessionFactories : public FamilyBayTest {};

TEST_F(SessionFactories, TheBusPicksTheFamilyAndTheConstructorTheMode)
{
    auto nvme = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    auto sata = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    EXPECT_NE(dynamic_cast<VtUser*>(DiskUser(bay->node_of(*nvme)).get()), nullptr);
    EXPECT_NE(dynamic_cast<SxUser*>(DiskUser(bay->node_of(*sata)).get()), nullptr);
    EXPECT_THROW(DiskLoader(bay->node_of(*nvme)), report_tool_error) << "not loader disk";
    EXPECT_THROW(DiskLoader(bay->node_of(*sata)), report_tool_error) << "not boot disk";

    // The same drive after it dropped to its loader.
    nvme->mode_after_restart = VtMode::loader;
    nvme->restart();
    // The rescan follows the restart, and node_of is asked again afterwards instead of keeping the
    // earlier path.
    scan_device(bay->port_of(*nvme));
    EXPECT_ANY_THROW(DiskUser(bay->node_of(*nvme)));
    EXPECT_NE(dynamic_cast<VtLoader*>(DiskLoader(bay->node_of(*nvme)).get()), nullptr);
}

TEST_F(SessionFactories, ASataLoaderOpensOnlyAsALoaderSession)
{
    auto loader = add_sx(SxProject::s6, SxMode::loader, "SXL-1");
    EXPECT_ANY_THROW(DiskUser(bay->node_of(*loader)));
    EXPECT_NE(dynamic_cast<SxLoader*>(DiskLoader(bay->node_of(*loader)).get()), nullptr);
}

TEST_F(SessionFactories, UnopenablePathsFailBeforeAnySession)
{
    // Only hda is added here, so it gives the tool error, while nvme7 gives the driver error.
    bay->add_dev_node("hda");
    EXPECT_THROW(DiskUser("/dev/nvme7"), report_driver_error);
    EXPECT_THROW(DiskLoader("/dev/hda"), report_tool_error);
}
