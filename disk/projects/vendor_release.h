#pragma once
// The relock duty of a user-mode session (`_need_release`): once the unlock succeeded, the
// session gives it back exactly once when it ends, also when its constructor fails afterwards,
// unless an operation that ends the session's hold on the drive cleared the duty first.
// Errors of the lock write are swallowed.

#include <functional>
#include <utility>

namespace ondrel {

class VendorRelease {
public:
    explicit VendorRelease(std::function<void()> lock) : lock_(std::move(lock)) {}
    ~VendorRelease() { release_now(); }
    VendorRelease(const VendorRelease&) = delete;
    VendorRelease& operator=(const VendorRelease&) = delete;

    // Unlocks with `unlock`; the duty is taken only when it succeeded.
    template <typename Unlock>
    void unlock(Unlock&& unlock)
    {
        need_release_ = false;
        std::forward<Unlock>(unlock)();
        need_release_ = true;
    }
    void clear() { need_release_ = false; }
    bool need_release() const { return need_release_; }

    void release_now() noexcept
    {
        if (!need_release_) {
            return;
        }
        need_release_ = false;
        try {
            lock_();
        } catch (...) {
            // A drive that cannot take the lock back any more is left as it is.
        }
    }

private:
    std::function<void()> lock_;
    bool need_release_ = false;
};

}  // namespace ondrel
