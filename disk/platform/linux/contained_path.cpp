// Resolving a path for a service that acts for other users: the kernel follows the links only
// beneath the tree (openat2 with RESOLVE_BENEATH refuses absolute links and ".." out of it,
// RESOLVE_NO_MAGICLINKS the descriptor links of /proc), and the place it reaches is accepted only
// when no folder on it, from the tree down, may be written by a user other than root, so nobody
// else can change what that path names afterwards.
#include "disk/platform/linux/linux_system_view.h"

#include "utils/text_helpers.h"
#include "utils/unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <cstdio>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ondrel {

namespace {

ContainedPath refused(std::string why)
{
    return {ContainedPath::Outcome::refused, {}, std::move(why)};
}

// A folder that only root may change: owned by root, writable by neither group nor others.
bool only_root_writes(const struct stat& info)
{
    return !S_ISDIR(info.st_mode) || (info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// The folders of `resolved` from `tree` down, `resolved` itself included.
std::optional<std::string> folder_others_may_write(const std::string& tree, const std::string& resolved)
{
    for (std::string at = resolved;; at = parent_of(at)) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            return at;
        }
        if (!only_root_writes(info)) {
            return at;
        }
        if (at == tree || at.size() <= tree.size()) {
            return std::nullopt;
        }
    }
}

std::string path_of(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length <= 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

ContainedPath LinuxSystemView::resolve_within(const std::string& tree, const std::string& path)
{
    const bool below = path == tree || starts_with(path, tree + "/");
    if (tree.empty() || tree.front() != '/' || !below) {
        return refused(path + " is not below " + tree);
    }
    const UniqueFd root(::open(tree.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        return refused("cannot open " + tree + ": " + std::strerror(errno));
    }
    const std::string relative = path.size() > tree.size() + 1 ? path.substr(tree.size() + 1) : ".";
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const UniqueFd target(static_cast<int>(::syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how)));
    if (target.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {ContainedPath::Outcome::missing, {}, {}};
        }
        return refused(path + " leads out of " + tree + " (" + std::strerror(errno) + ")");
    }
    const std::string resolved = path_of(target.get());
    if (resolved != tree && !starts_with(resolved, tree + "/")) {
        return refused(path + " leads out of " + tree);
    }
    if (const auto open_to_others = folder_others_may_write(tree, resolved)) {
        return refused(path + " leads through " + *open_to_others + ", which users other than root may write");
    }
    return {ContainedPath::Outcome::resolved, resolved, {}};
}

}  // namespace ondrel
