/*
 * Stores one value of any record kind in a variant and gives checked access to it. Booleans,
 * 64-bit integers and doubles sit in the variant directly, while larger contents are boxed; stored
 * hides that difference and get turns a mismatch into record_access_error. The typed accessors
 * rest on those two. Integers take the 64-bit form whenever they fit, which equality relies on.
 * Non-const items and as_record reuse their const forms and cast away a constness the object never
 * had.
 */
#include "disk/record/value.h"

#include "disk/record/record_errors.h"

#include <cmath>

namespace ondrel {

const char* kind_name(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::None:
        return "None";
    case Value::Kind::Bool:
        return "a boolean";
    case Value::Kind::Int:
        return "an integer";
    case Value::Kind::Double:
        return "a float";
    case Value::Kind::Text:
        return "a text";
    case Value::Kind::ByteArray:
        return "a byte array";
    case Value::Kind::List:
        return "a list";
    case Value::Kind::Tuple:
        return "a tuple";
    case Value::Kind::Record:
        return "a record";
    }
    return "a value";
}

Value::Value(Value&& other) noexcept : data_(std::move(other.data_))
{
    // A moved-from variant keeps its old alternative, so it is reset; the source then reads as
    // None.
    other.data_.emplace<std::monostate>();
}

Value& Value::operator=(const Value& other)
{
    // The copy comes first because other may lie inside this value, as in v = v.item(0); the old
    // contents live until the function ends.
    Value copy(other);
    data_.swap(copy.data_);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    // Emptying other before the swap keeps assignment from a nested item working, and a move onto
    // itself ends with the old value back in place.
    Value taken(std::move(other));
    data_.swap(taken.data_);
    return *this;
}

Value::Value(BigInteger number)
{
    if (auto small = number.to_int64())
        data_ = *small;
    else
        data_ = detail::Boxed<BigInteger>(std::move(number));
}

Value::Value(Record record) : data_(detail::Boxed<Record>(std::move(record))) {}

Value Value::list(Items items)
{
    Value value;
    // List and tuple wrap the same Items in different types, so the variant can tell them apart.
    value.data_ = detail::Boxed<ListItems>(ListItems{std::move(items)});
    return value;
}

Value Value::tuple(Items items)
{
    Value value;
    value.data_ = detail::Boxed<TupleItems>(TupleItems{std::move(items)});
    return value;
}

Value Value::bytes(std::string_view raw)
{
    return Value(Bytes(raw.begin(), raw.end()));
}

Value Value::integer(std::string_view decimal)
{
    auto number = BigInteger::from_decimal(decimal);
    if (!number)
        throw record_access_error("not a decimal integer: " + std::string(decimal));
    return Value(std::move(*number));
}

Value::Kind Value::kind() const
{
    // Listed in the order of the variant's alternatives; Int stands twice, for 64-bit and big
    // integers. The assertion checks only the count, so a reordering must be carried over by hand.
    static constexpr Kind kinds[] = {Kind::None, Kind::Bool,      Kind::Int,  Kind::Double, Kind::Int,
                                     Kind::Text, Kind::ByteArray, Kind::List, Kind::Tuple,  Kind::Record};
    static_assert(std::size(kinds) == std::variant_size_v<decltype(data_)>);
    return kinds[data_.index()];
}

template <typename T>
const T* Value::stored() const
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
        return std::get_if<T>(&data_);
    } else {
        const auto* boxed = std::get_if<detail::Boxed<T>>(&data_);
        return boxed ? &boxed->get() : nullptr;
    }
}

template <typename T>
const T& Value::get(const char* wanted) const
{
    if (const T* found = stored<T>())
        return *found;
    throw record_access_error(std::string("record value is ") + kind_name(kind()) + ", not " + wanted);
}

bool Value::as_bool() const
{
    return get<bool>("a boolean");
}

std::int64_t Value::as_int() const
{
    if (const auto* number = std::get_if<std::int64_t>(&data_))
        return *number;
    // Gives a number that is too large its own message; the get below is then reached only by
    // other kinds and throws.
    if (const auto* big = stored<BigInteger>())
        throw record_access_error("record integer " + big->decimal() + " does not fit a 64-bit integer");
    return get<std::int64_t>("an integer");
}

BigInteger Value::as_big_integer() const
{
    if (const auto* big = stored<BigInteger>())
        return *big;
    return BigInteger(get<std::int64_t>("an integer"));
}

double Value::as_double() const
{
    return get<double>("a float");
}

const std::string& Value::as_text() const
{
    return get<std::string>("a text");
}

const Bytes& Value::as_bytes() const
{
    return get<Bytes>("a byte array");
}

const Items& Value::items() const
{
    if (const auto* tuple = stored<TupleItems>())
        return tuple->items;
    return get<ListItems>("a list or a tuple").items;
}

Items& Value::items()
{
    return const_cast<Items&>(static_cast<const Value&>(*this).items());
}

const Record& Value::as_record() const
{
    return get<Record>("a record");
}

Record& Value::as_record()
{
    return const_cast<Record&>(static_cast<const Value&>(*this).as_record());
}

const Value* Value::find(const KeyView& key) const
{
    // A value that is not a record gives nullptr, just like a missing key, whereas at throws for
    // both.
    const auto* record = stored<Record>();
    return record ? record->find(key) : nullptr;
}

const Value& Value::at(const KeyView& key) const
{
    return as_record().at(key);
}

Value& Value::at(const KeyView& key)
{
    return as_record().at(key);
}

const Value& Value::item(std::size_t position) const
{
    const Items& all = items();
    if (position >= all.size())
        throw record_access_error("item " + std::to_string(position) + " is past the end of " + kind_name(kind()) +
                                  " of " + std::to_string(all.size()));
    return all[position];
}

void Value::append(Value item)
{
    // items accepts tuples too, so a tuple can grow as well.
    items().push_back(std::move(item));
}

std::size_t Value::size() const
{
    switch (kind()) {
    case Kind::Text:
        // Counts bytes, not characters: U+00E9 in UTF-8 counts as 2.
        return as_text().size();
    case Kind::ByteArray:
        return as_bytes().size();
    case Kind::List:
    case Kind::Tuple:
        return items().size();
    case Kind::Record:
        return as_record().size();
    default:
        return 0;
    }
}

bool Value::equals(const Value& other) const
{
    // Alternatives must match, so 1, 1.0 and True are all unequal.
    if (data_.index() != other.data_.index())
        return false;
    if (const auto* number = std::get_if<double>(&data_)) {
        double other_number = std::get<double>(other.data_);
        // NaN compares unequal to itself, yet two NaN values count as equal here.
        return *number == other_number || (std::isnan(*number) && std::isnan(other_number));
    }
    return data_ == other.data_;
}

}  // namespace ondrel
