/*
 * Picks the family view of a session by asking the NVMe factory first, then the SATA one; when
 * both return nullptr it throws, so callers need no null check.
 */
#include "disk/jobs/family_session.h"

#include "disk/errors.h"

namespace ondrel {

std::unique_ptr<FamilyUser> family_user_of(DiskSession& session)
{
    if (auto nvme = nvme_family_user(session)) {
        return nvme;
    }
    if (auto sata = sata_family_user(session)) {
        return sata;
    }
    throw not_supported_error();
}

std::unique_ptr<FamilyLoader> family_loader_of(DiskSession& session)
{
    if (auto nvme = nvme_family_loader(session)) {
        return nvme;
    }
    if (auto sata = sata_family_loader(session)) {
        return sata;
    }
    throw not_supported_error();
}

}  // namespace ondrel
