// The value type: construction, access, records' key handling and equality.

#include "disk/record/record_errors.h"
#include "disk/record/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// Pins down how Value and Record behave, with no drive involved. Values are built from C++ types
// and read back through accessors that raise record_access_error on a wrong kind, while Record
// maps integer or text keys to values in insertion order. Integers and integer keys cross from
// 64-bit storage to BigInteger without changing identity. The parameterised tests repeat set,
// erase, copy and move on records of several sizes, and the last test fixes what counts as equal.
TEST(RecordValue, ConstructionPicksTheKind)
{
    EXPECT_TRUE(Value().is_none());
    EXPECT_TRUE(Value(nullptr).is_none());
    EXPECT_TRUE(Value(true).is_bool());
    EXPECT_TRUE(Value(7).is_int());
    EXPECT_TRUE(Value(std::uint8_t{7}).is_int());
    EXPECT_TRUE(Value(7u).is_int());
    EXPECT_TRUE(Value(7.0).is_double());
    EXPECT_TRUE(Value(7.0f).is_double());
    EXPECT_TRUE(Value("ABC").is_text());
    EXPECT_TRUE(Value(std::string_view("ABC")).is_text());
    EXPECT_TRUE(Value::bytes("ABC").is_bytes());
    EXPECT_TRUE(Value::list({1}).is_list());
    EXPECT_TRUE(Value::tuple({1}).is_tuple());
    EXPECT_TRUE(Value(Record()).is_record());

    // 4294967295 does not fit a signed 32-bit integer, so list_of has to widen each element; a
    // narrowing conversion would give -1 and fail the comparison.
    const std::vector<std::uint32_t> counts{4294967295u, 0u};
    EXPECT_EQ(Value::list_of(counts), Value::list({4294967295LL, 0}));
    EXPECT_EQ(Value::list_of(std::vector<std::string>{"a", "b"}), Value::list({"a", "b"}));
}

TEST(RecordValue, IntegersBeyond64BitsAreKeptExactly)
{
    // 2^64 - 1 lies above the signed 64-bit range, so the value is an int and a big int at once,
    // and as_int raises instead of wrapping to -1.
    const Value largest_unsigned(std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(largest_unsigned.is_int());
    EXPECT_TRUE(largest_unsigned.is_big_int());
    EXPECT_EQ(largest_unsigned.as_big_integer().decimal(), "18446744073709551615");
    EXPECT_THROW(largest_unsigned.as_int(), record_access_error);
    EXPECT_EQ(largest_unsigned, Value::integer("18446744073709551615"));

    // A big integer that fits 64 bits is the same value as the plain integer.
    EXPECT_EQ(Value::integer("-00042"), Value(-42));
    // This is the lowest signed 64-bit number, the edge at which text still becomes a plain
    // integer.
    EXPECT_FALSE(Value::integer("-9223372036854775808").is_big_int());
    EXPECT_EQ(Value::integer("-0").as_int(), 0);
    // Trailing letters, a sign without digits and empty text are all refused; nothing is parsed up
    // to the first bad character.
    EXPECT_THROW(Value::integer("12a"), record_access_error);
    EXPECT_THROW(Value::integer("-"), record_access_error);
    EXPECT_THROW(Value::integer(""), record_access_error);
}

TEST(RecordValue, AccessOfTheWrongKindRaises)
{
    const Value text("ABC");
    EXPECT_EQ(text.as_text(), "ABC");
    // A try block is used because the message is checked as well as the type; ADD_FAILURE catches
    // the case where nothing is thrown.
    try {
        text.as_int();
        ADD_FAILURE() << "no error";
    } catch (const record_access_error& error) {
        EXPECT_STREQ(error.what(), "record value is a text, not an integer");
    }
    // Accessors never convert between kinds here, not even between the integer 1, the double 1.0
    // and true.
    EXPECT_THROW(Value(1).as_double(), record_access_error);
    EXPECT_THROW(Value(1.0).as_int(), record_access_error);
    EXPECT_THROW(Value(true).as_int(), record_access_error);
    EXPECT_THROW(Value(1).as_bool(), record_access_error);
    EXPECT_THROW(Value::list().as_record(), record_access_error);
    EXPECT_THROW(Value(Record()).items(), record_access_error);
    // Index 1 is one past the end of a one-element list, and that raises the same error type as a
    // wrong kind.
    EXPECT_THROW(Value::list({1}).item(1), record_access_error);
    EXPECT_EQ(Value::tuple({1, 2}).item(1).as_int(), 2);
}

TEST(RecordValue, RecordLookupByTextAndIntegerKeys)
{
    // The integer 3 and the text "3" are separate keys, so both entries coexist and each lookup
    // must reach its own.
    Record record{{"serial number", "ABC"}, {3, Value::list({1, 2})}, {"3", "text three"}};
    EXPECT_EQ(record.at("serial number").as_text(), "ABC");
    EXPECT_EQ(record.at(3).items().size(), 2u);
    EXPECT_EQ(record.at("3").as_text(), "text three");
    EXPECT_EQ(record.at(std::uint64_t{3}).items().size(), 2u);
    // A missing key gives a null pointer from find but an exception naming the key from at, so
    // callers choose by whether absence is an error.
    EXPECT_EQ(record.find("missing"), nullptr);
    EXPECT_FALSE(record.contains(4));
    try {
        record.at("model name");
        ADD_FAILURE() << "no error";
    } catch (const record_access_error& error) {
        EXPECT_STREQ(error.what(), "record has no entry 'model name'");
    }

    Value value(record);
    EXPECT_EQ(value.at("serial number").as_text(), "ABC");
    EXPECT_EQ(value.find(3)->items()[1].as_int(), 2);
    // Calling find on a value that is not a record gives null, unlike items or as_record, which
    // raise on a wrong kind.
    EXPECT_EQ(Value(1).find("x"), nullptr);

    // The value holds its own copy of the record, so assigning through at changes only that copy
    // and the source still reads "ABC".
    value.at("serial number") = "XYZ";
    EXPECT_EQ(value.at("serial number").as_text(), "XYZ");
    EXPECT_EQ(record.at("serial number").as_text(), "ABC");
}

TEST(RecordValue, KeysBeyond64Bits)
{
    const auto big = BigInteger::from_decimal("18446744073709551615").value();
    Record record;
    // A key set from an unsigned 64-bit number must be found again by the equal BigInteger, so
    // both forms have to compare as one key.
    record.set(std::numeric_limits<std::uint64_t>::max(), "by unsigned");
    EXPECT_EQ(record.at(big).as_text(), "by unsigned");
    EXPECT_TRUE(record.entry(0).key.is_int());
    EXPECT_THROW(record.entry(0).key.as_int(), record_access_error);
    EXPECT_EQ(record.entry(0).key.as_big_integer(), big);

    // Leading zeros are dropped and the number fits 64 bits, so the entry is found with the plain
    // key 5.
    record.set(BigInteger::from_decimal("0000000000000000000000000005").value(), "five");
    EXPECT_EQ(record.at(5).as_text(), "five");
    EXPECT_EQ(record.entry(1).key.as_int(), 5);
}

// Large records switch to a hash index; these work the same on both sides of that switch.
class RecordSizes : public ::testing::TestWithParam<int> {};

TEST_P(RecordSizes, SetReplacesInPlaceAndEraseKeepsOrder)
{
    const int count = GetParam();
    Record record;
    for (int i = 0; i < count; ++i) {
        // Integer and text keys alternate: key i sits at position 2i and "k" plus i at 2i + 1. The
        // position checks below depend on this.
        record.set(i, i);
        record.set("k" + std::to_string(i), -i);
    }
    ASSERT_EQ(record.size(), static_cast<std::size_t>(2 * count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(record.at(i).as_int(), i);
        ASSERT_EQ(record.at("k" + std::to_string(i)).as_int(), -i);
    }
    // Setting an existing key replaces its value where it stands, so position 0 and the size stay
    // the same.
    record.set(0, "replaced");
    EXPECT_EQ(record.entry(0).value.as_text(), "replaced");
    EXPECT_EQ(record.size(), static_cast<std::size_t>(2 * count));

    EXPECT_TRUE(record.erase("k0"));
    EXPECT_FALSE(record.erase("k0"));
    // Erasing "k0" at position 1 moves the later entries up by one, which brings key 1 from
    // position 2 to position 1.
    EXPECT_EQ(record.entry(1).key, Key(1));
    EXPECT_FALSE(record.contains("k0"));
    // An erased key that is set again counts as new and goes to the end, not back to its old
    // position.
    record.set("k0", "again");
    EXPECT_EQ(record.entry(record.size() - 1).key, Key("k0"));

    Record copy = record;
    // Key count - 1 still holds its integer because only key 0 was replaced; this needs a count of
    // at least 2.
    copy.set(count - 1, "changed in the copy");
    copy.set("new", 1);
    EXPECT_EQ(record.at(count - 1).as_int(), count - 1);
    EXPECT_FALSE(record.contains("new"));
    EXPECT_EQ(copy.at("k0").as_text(), "again");
    EXPECT_TRUE(copy.contains("new"));

    Record moved = std::move(copy);
    EXPECT_EQ(moved.at(count - 1).as_text(), "changed in the copy");
}

// Each record holds twice the parameter, so the sizes tested are 4, 8, 10, 200 and 10000 entries.
INSTANTIATE_TEST_SUITE_P(SmallAndLarge, RecordSizes, ::testing::Values(2, 4, 5, 100, 5000));

TEST(RecordValue, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike the C++ operator on doubles, a NaN value equals itself, alone or inside a list, while
    // 0.0 and -0.0 stay equal.
    EXPECT_EQ(Value(nan), Value(nan));
    EXPECT_EQ(Value::list({nan}), Value::list({nan}));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    // The kind is part of equality: 1, 1.0 and true all differ, as do a list and a tuple with the
    // same items.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value::list({1}), Value::tuple({1}));
    EXPECT_NE(Value("a"), Value::bytes("a"));
    EXPECT_NE(Value(), Value(false));
    EXPECT_EQ(Value(Record{{"a", 1}, {"b", 2}}), Value(Record{{"a", 1}, {"b", 2}}));
    // Entry order counts as well, so expected records elsewhere have to list their keys in the
    // order the code adds them.
    EXPECT_NE(Value(Record{{"a", 1}, {"b", 2}}), Value(Record{{"b", 2}, {"a", 1}}));
    EXPECT_NE(Value(Record{{1, 1}}), Value(Record{{"1", 1}}));
    EXPECT_TRUE("x" == Value("x"));
    EXPECT_TRUE(Value(5) == 5);
    EXPECT_TRUE(Value() == nullptr);
}

}  // namespace
