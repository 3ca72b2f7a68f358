#pragma once
// The table-driven AES-256 block cipher (FIPS-197, Nr = 14), byte by byte, no hardware help.
// Its one user is the XTS mode of the NVMe unlock; sealed files use the platform's AES-ECB.

#include "utils/crypto_types.h"

#include <array>
#include <cstdint>

namespace ondrel {

class AES {
public:
    static constexpr int rounds = 14;
    static constexpr std::size_t schedule_columns = 4 * (rounds + 1);

    // The key schedule in the shape of the state: row r holds schedule bytes r, r+4, r+8, ...;
    // round key n is columns 4n to 4n+3.
    using Schedule = std::array<std::array<std::uint8_t, schedule_columns>, 4>;

    // Expands the key schedule once.
    explicit AES(const AesKey256& key);

    // The FIPS-197 Cipher of one block.
    Block encrypt(const Block& block) const;
    // The FIPS-197 inverse cipher of one block (computed as the equivalent inverse cipher).
    Block decrypt(const Block& block) const;

    const Schedule& expanded_key() const { return expanded_key_; }

private:
    // Encryption starts at round key 0 with direction +1, decryption at round key 14 with -1.
    Block process(const Block& block, int start_round, int direction) const;

    Schedule expanded_key_{};
};

}  // namespace ondrel
