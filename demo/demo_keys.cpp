/*
 * Fills a Keys set from a fixed byte formula, one seed per key, so each run yields the same keys.
 */
#include "demo/demo_keys.h"

namespace ondrel::emulator {

namespace {
template <typename Key>
Key derived(std::uint8_t seed)
{
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The cast keeps the low eight bits; seed 1 starts 42, 53, 64 and seed 2 starts 79.
        key[i] = static_cast<std::uint8_t>(seed * 37 + i * 11 + 5);
    }
    return key;
}
}  // namespace

Keys demo_keys()
{
    Keys keys;
    keys.fwb_key = derived<AesKey256>(1);
    keys.vda_key = derived<AesKey256>(2);
    keys.nvme_unlock_data_key = derived<AesKey256>(3);
    keys.nvme_unlock_tweak_key = derived<AesKey256>(4);
    keys.nvme_unlock_tweak = derived<XtsTweak>(5);
    keys.sata_unlock_key = derived<AesKey256>(6);
    return keys;
}

}  // namespace ondrel::emulator
