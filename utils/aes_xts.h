#pragma once
// XTS-AES-256 (IEEE 1619-2007) on the own AES cipher: the whole input of one call is one data unit,
// with ciphertext stealing for a length that is not a multiple of 16.

#include "utils/aes.h"
#include "utils/crypto_types.h"

namespace ondrel {

class XTSAES {
public:
    // `key` is Key1 (data key, bytes 0-31) followed by Key2 (tweak key, bytes 32-63). The tweak is
    // encrypted with Key2 once, here.
    XTSAES(const XtsKey& key, const XtsTweak& tweak);
    XTSAES(const AesKey256& data_key, const AesKey256& tweak_key, const XtsTweak& tweak);

    // One data unit of 16 bytes or more; a shorter input raises std::invalid_argument. The output
    // has the length of the input. Every call starts again from the initial tweak.
    Bytes encrypt(const Bytes& plaintext) const;
    Bytes decrypt(const Bytes& ciphertext) const;

private:
    Bytes _process_data(const Bytes& input, int direction) const;
    Block _process_block(const Block& block, const Block& tweak, int direction) const;
    static Block _calculate_next_tweak(const Block& tweak);

    AES aes_;
    Block tweak_;
};

}  // namespace ondrel
