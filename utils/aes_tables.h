#pragma once
// The constant tables of the AES block cipher. Every table is derived at compile time from the
// GF(2^8) arithmetic of the cipher (modulus x^8+x^4+x^3+x+1), so no entry can be mistyped.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondrel::aes_tables {

using Table = std::array<std::uint8_t, 256>;
using Matrix = std::array<std::array<std::uint8_t, 4>, 4>;

namespace detail {

constexpr std::uint8_t times_x(std::uint8_t value)
{
    const unsigned shifted = static_cast<unsigned>(value) << 1U;
    return static_cast<std::uint8_t>((value & 0x80U) != 0 ? (shifted ^ 0x11BU) : shifted);
}

constexpr std::uint8_t gf_multiply(std::uint8_t left, std::uint8_t right)
{
    std::uint8_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((right & 1U) != 0) {
            product = static_cast<std::uint8_t>(product ^ left);
        }
        left = times_x(left);
        right = static_cast<std::uint8_t>(right >> 1U);
    }
    return product;
}

// The multiplicative inverse as value^254; 0 maps to 0.
constexpr std::uint8_t gf_inverse(std::uint8_t value)
{
    std::uint8_t result = 1;
    std::uint8_t power = value;
    for (unsigned exponent = 254; exponent != 0; exponent >>= 1U) {
        if ((exponent & 1U) != 0) {
            result = gf_multiply(result, power);
        }
        power = gf_multiply(power, power);
    }
    return result;
}

constexpr std::uint8_t rotate_left(std::uint8_t value, unsigned count)
{
    return static_cast<std::uint8_t>((value << count) | (value >> (8U - count)));
}

constexpr Table make_s_box()
{
    Table table{};
    for (unsigned x = 0; x < 256; ++x) {
        const std::uint8_t inverse = gf_inverse(static_cast<std::uint8_t>(x));
        table[x] = static_cast<std::uint8_t>(inverse ^ rotate_left(inverse, 1) ^ rotate_left(inverse, 2) ^
                                             rotate_left(inverse, 3) ^ rotate_left(inverse, 4) ^ 0x63U);
    }
    return table;
}

constexpr Table make_inverse(const Table& forward)
{
    Table table{};
    for (unsigned x = 0; x < 256; ++x) {
        table[forward[x]] = static_cast<std::uint8_t>(x);
    }
    return table;
}

constexpr Table make_multiplication(std::uint8_t factor)
{
    Table table{};
    for (unsigned x = 0; x < 256; ++x) {
        table[x] = gf_multiply(factor, static_cast<std::uint8_t>(x));
    }
    return table;
}

constexpr Table make_rcon()
{
    Table table{};
    table[0] = 0x8D;
    std::uint8_t power = 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        table[i] = power;
        power = times_x(power);
    }
    return table;
}

}  // namespace detail

// Index into the two-entry tables for a direction: +1 (encryption) or -1 (decryption).
constexpr std::size_t direction_index(int direction)
{
    return direction > 0 ? 0 : 1;
}

inline constexpr Table s_box = detail::make_s_box();
inline constexpr Table inverse_s_box = detail::make_inverse(s_box);
inline constexpr std::array<const Table*, 2> s_boxes = {&s_box, &inverse_s_box};

inline constexpr Matrix mix_column_constant_matrix = {{{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}}};
inline constexpr Matrix inverse_mix_column_constant_matrix = {
    {{14, 11, 13, 9}, {9, 14, 11, 13}, {13, 9, 14, 11}, {11, 13, 9, 14}}};
inline constexpr std::array<const Matrix*, 2> mix_column_constant_matrices = {&mix_column_constant_matrix,
                                                                              &inverse_mix_column_constant_matrix};

// One table per factor: multiplication[k][x] is multiplication_factors[k] times x.
inline constexpr std::array<std::uint8_t, 7> multiplication_factors = {1, 2, 3, 9, 11, 13, 14};
inline constexpr std::array<Table, 7> multiplication = {
    detail::make_multiplication(1), detail::make_multiplication(2),  detail::make_multiplication(3),
    detail::make_multiplication(9), detail::make_multiplication(11), detail::make_multiplication(13),
    detail::make_multiplication(14)};

// The multiplication table of one of the seven factors.
constexpr const Table& multiplication_by(std::uint8_t factor)
{
    std::size_t index = 0;
    while (index + 1 < multiplication_factors.size() && multiplication_factors[index] != factor) {
        ++index;
    }
    return multiplication[index];
}

namespace detail {

constexpr bool has_table_for_every_factor(const Matrix& matrix)
{
    for (const auto& row : matrix) {
        for (const std::uint8_t factor : row) {
            bool found = false;
            for (const std::uint8_t known : multiplication_factors) {
                found = found || known == factor;
            }
            if (!found) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::has_table_for_every_factor(mix_column_constant_matrix) &&
                  detail::has_table_for_every_factor(inverse_mix_column_constant_matrix),
              "every MixColumns factor needs its multiplication table");

// MixColumns by lookup alone: entry [d][r][j] is the multiplication table of the factor in row r,
// column j of the matrix of direction index d, resolved once here rather than per byte.
using MatrixTables = std::array<std::array<const Table*, 4>, 4>;

namespace detail {

constexpr MatrixTables tables_of(const Matrix& matrix)
{
    MatrixTables tables{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            tables[row][column] = &multiplication_by(matrix[row][column]);
        }
    }
    return tables;
}

}  // namespace detail

inline constexpr std::array<MatrixTables, 2> mix_column_tables = {
    detail::tables_of(mix_column_constant_matrix), detail::tables_of(inverse_mix_column_constant_matrix)};

inline constexpr Table rcon = detail::make_rcon();

}  // namespace ondrel::aes_tables
