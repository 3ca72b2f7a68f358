/*
 * Encrypts and decrypts single 16-byte blocks with AES-256 by table lookups. The constructor
 * expands the key once into a schedule that later calls only read. Both directions run through one
 * routine, where a sign picks the tables, the way the rows turn and the order of the round keys.
 * Decryption can keep encryption's order of steps because its middle round keys go through the
 * inverse MixColumns first.
 */
#include "utils/aes.h"

#include "utils/aes_tables.h"

#include <algorithm>

namespace ondrel {

namespace {

// The state: four rows of four bytes; input byte i sits in row i mod 4, column i div 4.
using State = std::array<std::array<std::uint8_t, 4>, 4>;
using Word = std::array<std::uint8_t, 4>;

constexpr std::size_t key_words = 8;
// 4 * 60 = 240 bytes: 15 round keys of 16 bytes, one before the first round and one for each of
// the 14 rounds.
constexpr std::size_t schedule_bytes = 4 * AES::schedule_columns;

State load_state(const Block& block)
{
    State state{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        state[i % 4][i / 4] = block[i];
    }
    return state;
}

Block store_state(const State& state)
{
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = state[i % 4][i / 4];
    }
    return block;
}

// Prepares the previous word for the XOR with the word eight places back. Words 8, 16, ... are
// rotated, substituted and given a round constant in their first byte; words 12, 20, ... are only
// substituted, a step that AES has for 256-bit keys alone; the others pass unchanged. Word 8 takes
// rcon[1] = 1 and the last such word, 56, takes rcon[7] = 64.
Word next_schedule_word(Word temp, std::size_t word_index)
{
    if (word_index % key_words == 0) {
        const Word rotated = {temp[1], temp[2], temp[3], temp[0]};
        temp = rotated;
        for (auto& byte : temp) {
            byte = aes_tables::s_box[byte];
        }
        temp[0] = static_cast<std::uint8_t>(temp[0] ^ aes_tables::rcon[word_index / key_words]);
    } else if (word_index % key_words == 4) {
        for (auto& byte : temp) {
            byte = aes_tables::s_box[byte];
        }
    }
    return temp;
}

std::array<std::uint8_t, schedule_bytes> expand_key(const AesKey256& key)
{
    std::array<std::uint8_t, schedule_bytes> schedule{};
    std::copy(key.begin(), key.end(), schedule.begin());
    // The key itself is words 0 to 7. Each later word needs the ones before it: word 8 comes from
    // word 7 (bytes 28 to 31) and word 0.
    for (std::size_t word = key_words; word < AES::schedule_columns; ++word) {
        Word temp{};
        std::copy_n(schedule.begin() + 4 * (word - 1), 4, temp.begin());
        temp = next_schedule_word(temp, word);
        for (std::size_t j = 0; j < 4; ++j) {
            schedule[4 * word + j] = static_cast<std::uint8_t>(temp[j] ^ schedule[4 * (word - key_words) + j]);
        }
    }
    return schedule;
}

// Returns a copy because decryption mixes the round key in place, while the schedule must stay
// unchanged for the next block.
State round_key(const AES::Schedule& schedule, int round)
{
    State key{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            key[row][column] = schedule[row][4 * static_cast<std::size_t>(round) + column];
        }
    }
    return key;
}

void add_round_key(State& state, const State& key)
{
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            state[row][column] = static_cast<std::uint8_t>(state[row][column] ^ key[row][column]);
        }
    }
}

// AddRoundKey straight from the schedule, without a copy of the round key.
void add_round_key(State& state, const AES::Schedule& schedule, int round)
{
    const std::size_t first = 4 * static_cast<std::size_t>(round);
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            state[row][column] = static_cast<std::uint8_t>(state[row][column] ^ schedule[row][first + column]);
        }
    }
}

void substitute_bytes(State& state, const aes_tables::Table& box)
{
    for (auto& row : state) {
        for (auto& byte : row) {
            byte = box[byte];
        }
    }
}

// Row r turns left by r positions when encrypting, right by r when decrypting.
void shift_rows(State& state, int direction)
{
    for (std::size_t row = 1; row < 4; ++row) {
        // The old row is kept because the loop overwrites bytes that later columns still read.
        const auto old_row = state[row];
        // Right by r is the same as left by 4 - r: when decrypting, row 1 has shift 3, so column 0
        // takes the old column 3. Row 0 never moves.
        const std::size_t shift = direction > 0 ? row : 4 - row;
        for (std::size_t column = 0; column < 4; ++column) {
            state[row][column] = old_row[(column + shift) % 4];
        }
    }
}

void mix_columns(State& state, const aes_tables::MatrixTables& tables)
{
    const aes_tables::MatrixTables factors = tables;  // read once, not once per column
    for (std::size_t column = 0; column < 4; ++column) {
        // All four new bytes depend on all four old ones, so the column is copied before the first
        // is overwritten.
        const Word old_column = {state[0][column], state[1][column], state[2][column], state[3][column]};
        for (std::size_t row = 0; row < 4; ++row) {
            std::uint8_t mixed = 0;
            for (std::size_t j = 0; j < 4; ++j) {
                // Addition in GF(2^8) is XOR. When encrypting, row 0 becomes 2*a0 ^ 3*a1 ^ a2 ^
                // a3, each product being one lookup.
                mixed = static_cast<std::uint8_t>(mixed ^ (*factors[row][j])[old_column[j]]);
            }
            state[row][column] = mixed;
        }
    }
}

}  // namespace

AES::AES(const AesKey256& key)
{
    const auto schedule = expand_key(key);
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        expanded_key_[i % 4][i / 4] = schedule[i];
    }
}

Block AES::encrypt(const Block& block) const
{
    return process(block, 0, +1);
}

Block AES::decrypt(const Block& block) const
{
    return process(block, rounds, -1);
}

Block AES::process(const Block& block, int start_round, int direction) const
{
    // The direction's tables, chosen once for the whole block.
    const std::size_t index = aes_tables::direction_index(direction);
    const aes_tables::Table& box = *aes_tables::s_boxes[index];
    const aes_tables::MatrixTables& mix_tables = aes_tables::mix_column_tables[index];

    State state = load_state(block);
    add_round_key(state, expanded_key_, start_round);
    for (int step = 1; step < rounds; ++step) {
        // Encryption uses keys 1 to 13 here, decryption 13 down to 1; keys 0 and 14 are left for
        // the steps before and after the loop.
        const int round = start_round + direction * step;
        substitute_bytes(state, box);
        shift_rows(state, direction);
        mix_columns(state, mix_tables);
        if (direction > 0) {
            add_round_key(state, expanded_key_, round);
        } else {
            State key = round_key(expanded_key_, round);
            // The state was mixed before the key is added, whereas the plain inverse cipher mixes
            // afterwards. MixColumns is linear, so mix(state ^ key) equals mix(state) ^ mix(key),
            // and the key must be mixed too.
            mix_columns(key, mix_tables);
            add_round_key(state, key);
        }
    }
    // The last round has no MixColumns, so its round key is added unmixed in both directions.
    substitute_bytes(state, box);
    shift_rows(state, direction);
    add_round_key(state, expanded_key_, start_round + direction * rounds);
    return store_state(state);
}

}  // namespace ondrel
