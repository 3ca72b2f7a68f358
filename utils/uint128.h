#pragma once
// A 128-bit unsigned integer for products that can pass 64 bits (capacities, NVMe counters).

namespace ondrel {

__extension__ using uint128 = unsigned __int128;

}  // namespace ondrel
