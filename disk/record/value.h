#pragma once
// The values that records hold: None, booleans, integers of any size, floating-point numbers,
// texts (UTF-8), byte arrays, lists, tuples and records (ordered maps with text or integer keys).
//
//     Record r;
//     r.set("serial number", "ABC").set("progress", 99);
//     r.set(3, Value::list({1, 2.5, "x", nullptr}));
//     r.at("serial number").as_text();   // "ABC"

#include "disk/record/big_integer.h"
#include "disk/record/record_key.h"
#include "utils/crypto_types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ondrel {

class Value;
struct RecordEntry;

namespace detail {

// Holds a value on the heap with value semantics (deep copy), so that a Value stays two words
// wide whatever it holds. A moved-from box is empty; Value never lets one be observed.
template <typename T>
class Boxed {
public:
    explicit Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : held_(std::make_unique<T>(*other.held_)) {}
    Boxed(Boxed&& other) noexcept = default;
    Boxed& operator=(const Boxed& other)
    {
        held_ = std::make_unique<T>(*other.held_);
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept = default;
    ~Boxed() = default;

    const T& get() const { return *held_; }
    T& get() { return *held_; }
    bool operator==(const Boxed& other) const { return *held_ == *other.held_; }

private:
    std::unique_ptr<T> held_;
};

}  // namespace detail

using Items = std::vector<Value>;

// An ordered map: entries keep the order in which their keys were first set. Setting a key that
// is present replaces its value in place. Lookups are linear for small records and hashed for
// large ones.
class Record {
public:
    Record();
    Record(std::initializer_list<RecordEntry> entries);
    Record(const Record& other);
    Record(Record&& other) noexcept;
    Record& operator=(const Record& other);
    Record& operator=(Record&& other) noexcept;
    ~Record();

    // Adds the entry at the end, or replaces the value of the key when present.
    Record& set(Key key, Value value);
    // Removes the entry; answers whether it was present.
    bool erase(const KeyView& key);
    void reserve(std::size_t count);

    const Value* find(const KeyView& key) const;
    Value* find(const KeyView& key);
    bool contains(const KeyView& key) const { return find(key) != nullptr; }
    // Throws record_access_error when the key is absent.
    const Value& at(const KeyView& key) const;
    Value& at(const KeyView& key);

    std::size_t size() const;
    bool empty() const;
    std::vector<RecordEntry>::const_iterator begin() const;
    std::vector<RecordEntry>::const_iterator end() const;
    const RecordEntry& entry(std::size_t position) const;

    // Equal when both hold the same entries in the same order.
    bool operator==(const Record& other) const;
    bool operator!=(const Record& other) const { return !(*this == other); }

private:
    struct Index;

    std::size_t position_of(const KeyView& key) const;
    void index_last_entry();
    void rebuild_index();

    std::vector<RecordEntry> entries_;
    std::unique_ptr<Index> index_;  // only for records above a few entries
};

class Value {
public:
    enum class Kind { None, Bool, Int, Double, Text, ByteArray, List, Tuple, Record };

    Value() = default;
    Value(const Value& other) = default;
    // The moved-from value is None.
    Value(Value&& other) noexcept;
    // Safe also when `other` lies inside this value.
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() = default;

    Value(std::nullptr_t) {}           // NOLINT(google-explicit-constructor)
    Value(bool flag) : data_(flag) {}  // NOLINT
    template <typename T, std::enable_if_t<is_record_integral_v<T>, int> = 0>
    Value(T number) : data_(static_cast<std::int64_t>(number))  // NOLINT
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (number > static_cast<T>(INT64_MAX))
                data_ = detail::Boxed<BigInteger>(BigInteger(static_cast<std::uint64_t>(number)));
        }
    }
    Value(BigInteger number);                                              // NOLINT
    Value(double number) : data_(number) {}                                // NOLINT
    Value(float number) : data_(static_cast<double>(number)) {}            // NOLINT
    Value(const char* text) : data_(Text(std::string(text))) {}            // NOLINT
    Value(std::string text) : data_(Text(std::move(text))) {}              // NOLINT
    Value(std::string_view text) : data_(Text(std::string(text))) {}       // NOLINT
    Value(Bytes bytes) : data_(detail::Boxed<Bytes>(std::move(bytes))) {}  // NOLINT
    Value(Record record);                                                  // NOLINT

    static Value none() { return Value(); }
    static Value list(std::initializer_list<Value> items) { return list(Items(items)); }
    static Value list(Items items = {});
    // A list of the container's elements, each made a Value (counts, words, texts, ...).
    template <typename Container>
    static Value list_of(const Container& elements)
    {
        Items items;
        items.reserve(std::size(elements));
        for (const auto& element : elements)
            items.emplace_back(element);
        return list(std::move(items));
    }
    static Value tuple(std::initializer_list<Value> items) { return tuple(Items(items)); }
    static Value tuple(Items items = {});
    static Value bytes(std::string_view raw);
    // A decimal integer of any length ("-" and digits); throws record_access_error otherwise.
    static Value integer(std::string_view decimal);

    Kind kind() const;
    bool is_none() const { return kind() == Kind::None; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_int() const { return kind() == Kind::Int; }
    // An integer that lies outside std::int64_t.
    bool is_big_int() const { return std::holds_alternative<detail::Boxed<BigInteger>>(data_); }
    bool is_double() const { return kind() == Kind::Double; }
    bool is_text() const { return kind() == Kind::Text; }
    bool is_bytes() const { return kind() == Kind::ByteArray; }
    bool is_list() const { return kind() == Kind::List; }
    bool is_tuple() const { return kind() == Kind::Tuple; }
    bool is_sequence() const { return is_list() || is_tuple(); }
    bool is_record() const { return kind() == Kind::Record; }

    // Each throws record_access_error when the value is of another kind.
    bool as_bool() const;
    // Also throws when the integer does not fit std::int64_t.
    std::int64_t as_int() const;
    BigInteger as_big_integer() const;
    double as_double() const;
    const std::string& as_text() const;
    const Bytes& as_bytes() const;
    // The items of a list or a tuple.
    const Items& items() const;
    Items& items();
    const Record& as_record() const;
    Record& as_record();

    // Record shortcuts: find answers null when the value is no record or lacks the key.
    const Value* find(const KeyView& key) const;
    const Value& at(const KeyView& key) const;
    Value& at(const KeyView& key);
    // Sequence shortcuts.
    const Value& item(std::size_t position) const;
    void append(Value item);
    // Items of a sequence, entries of a record, bytes of a byte array or text; 0 otherwise.
    std::size_t size() const;

    // Same kind and same value; floating-point numbers compare with ==, except that NaN equals
    // NaN; records compare entry by entry in order. An integer never equals a float or a bool.
    friend bool operator==(const Value& left, const Value& right) { return left.equals(right); }
    friend bool operator!=(const Value& left, const Value& right) { return !left.equals(right); }

private:
    bool equals(const Value& other) const;

    using Text = detail::Boxed<std::string>;
    struct ListItems {
        Items items;
        bool operator==(const ListItems& other) const { return items == other.items; }
    };
    struct TupleItems {
        Items items;
        bool operator==(const TupleItems& other) const { return items == other.items; }
    };

    // The held value of type `T` (unboxed), or null.
    template <typename T>
    const T* stored() const;
    template <typename T>
    const T& get(const char* wanted) const;

    std::variant<std::monostate, bool, std::int64_t, double, detail::Boxed<BigInteger>, Text, detail::Boxed<Bytes>,
                 detail::Boxed<ListItems>, detail::Boxed<TupleItems>, detail::Boxed<Record>>
        data_;
};

struct RecordEntry {
    Key key;
    Value value;

    bool operator==(const RecordEntry& other) const { return key == other.key && value == other.value; }
};

// A kind as the error messages name it ("a text", "an integer", "None", ...).
const char* kind_name(Value::Kind kind);

}  // namespace ondrel
