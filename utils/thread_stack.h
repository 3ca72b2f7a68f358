#pragma once
// The stack of a thread started for one piece of work (a drive job, the sealing of an archive).
// Such threads come and go many times a minute, eight drives at once. The C library keeps the
// stacks of ended threads for the next ones, up to a few dozen MiB: with the default size of
// 8 MiB that is five stacks, and every start beyond them maps a new stack and every end unmaps
// one. The work needs a small part of this size (the deepest recursion, reading nested records,
// is bounded by the readers' depth limits).

#include <cstddef>

namespace ondrel {

inline constexpr std::size_t WORK_THREAD_STACK_BYTES = std::size_t{2} << 20;

}  // namespace ondrel
