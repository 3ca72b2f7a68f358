#include "disk/jobs/user_session.h"

#include "disk/disk_user.h"

namespace ondrel {

UserSession::UserSession(const std::string& path) : session_(DiskUser(path)), family_(family_user_of(*session_)) {}

LoaderSession::LoaderSession(const std::string& path) : session_(DiskLoader(path)), family_(family_loader_of(*session_))
{}

}  // namespace ondrel
