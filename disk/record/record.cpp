/*
 * Keeps the entries of a record in insertion order in one vector and finds keys either by scanning
 * it or through a hash index of positions. Lookup by key, replacement and removal all start from
 * position_of, so the rule for matching a key lives there. The index holds positions, not keys, so
 * a change that adds or shifts entries must bring it up to date before the next lookup. Adding or
 * erasing an entry may move others, which invalidates pointers, references and iterators handed
 * out earlier.
 */
#include "disk/record/record_errors.h"
#include "disk/record/value.h"

namespace ondrel {

namespace {

// Records up to this many entries are searched linearly; larger ones get a hash index.
constexpr std::size_t linear_limit = 8;
constexpr std::size_t absent = static_cast<std::size_t>(-1);

std::string describe(const KeyView& key)
{
    if (key.kind() == KeyView::Kind::Int)
        return std::to_string(key.number());
    if (key.kind() == KeyView::Kind::BigInt)
        return std::string(key.text());
    return "'" + std::string(key.text()) + "'";
}

}  // namespace

// Open addressing over entry positions: a slot holds position + 1, or 0 when free.
struct Record::Index {
    std::vector<std::size_t> slots;

    // The slot count is a power of two, so masking a hash equals taking it modulo the count: with
    // 32 slots the mask is 31.
    std::size_t mask() const { return slots.size() - 1; }
};

Record::Record() = default;
Record::~Record() = default;
Record::Record(Record&& other) noexcept = default;
Record& Record::operator=(Record&& other) noexcept = default;

// Slots hold positions, not pointers, so a copied index fits the copied entries without a rebuild.
Record::Record(const Record& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr)
{}

Record& Record::operator=(const Record& other)
{
    if (this != &other) {
        // The copy is finished before anything here changes, so a failed allocation leaves this
        // record as it was.
        Record copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Record::Record(std::initializer_list<RecordEntry> entries)
{
    reserve(entries.size());
    for (const RecordEntry& entry : entries)
        set(entry.key, entry.value);
}

std::size_t Record::position_of(const KeyView& key) const
{
    if (!index_) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (KeyView(entries_[i].key) == key)
                return i;
        }
        return absent;
    }
    const std::size_t mask = index_->mask();
    // Probes onward from the hashed slot, wrapping at the end. A free slot proves the key absent,
    // and as at most half the slots are filled, the loop meets one.
    for (std::size_t slot = key.hash() & mask;; slot = (slot + 1) & mask) {
        std::size_t stored = index_->slots[slot];
        if (stored == 0)
            return absent;
        if (KeyView(entries_[stored - 1].key) == key)
            return stored - 1;
    }
}

void Record::rebuild_index()
{
    if (entries_.size() <= linear_limit) {
        index_.reset();
        return;
    }
    std::size_t capacity = 32;
    // Doubling from 32 keeps at least two slots per entry: 16 entries fit in 32 slots, 17 need 64.
    while (capacity < entries_.size() * 2)
        capacity *= 2;
    if (!index_)
        index_ = std::make_unique<Index>();
    index_->slots.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t slot = KeyView(entries_[i].key).hash() & mask;
        while (index_->slots[slot] != 0)
            slot = (slot + 1) & mask;
        index_->slots[slot] = i + 1;
    }
}

void Record::index_last_entry()
{
    // The new entry is already in the vector, so a rebuild covers it too.
    if (!index_ || entries_.size() * 2 > index_->slots.size()) {
        rebuild_index();
        return;
    }
    const std::size_t mask = index_->mask();
    std::size_t slot = KeyView(entries_.back().key).hash() & mask;
    while (index_->slots[slot] != 0)
        slot = (slot + 1) & mask;
    index_->slots[slot] = entries_.size();
}

Record& Record::set(Key key, Value value)
{
    std::size_t position = position_of(key);
    if (position != absent) {
        entries_[position].value = std::move(value);
        return *this;
    }
    entries_.push_back(RecordEntry{std::move(key), std::move(value)});
    if (index_ || entries_.size() > linear_limit)
        index_last_entry();
    return *this;
}

bool Record::erase(const KeyView& key)
{
    std::size_t position = position_of(key);
    if (position == absent)
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    // Entries behind the erased one moved down by one, so stored positions are stale. The rebuild
    // also drops the index once 8 entries remain.
    if (index_)
        rebuild_index();
    return true;
}

void Record::reserve(std::size_t count)
{
    entries_.reserve(count);
}

const Value* Record::find(const KeyView& key) const
{
    std::size_t position = position_of(key);
    return position == absent ? nullptr : &entries_[position].value;
}

Value* Record::find(const KeyView& key)
{
    std::size_t position = position_of(key);
    return position == absent ? nullptr : &entries_[position].value;
}

const Value& Record::at(const KeyView& key) const
{
    if (const Value* value = find(key))
        return *value;
    throw record_access_error("record has no entry " + describe(key));
}

Value& Record::at(const KeyView& key)
{
    return const_cast<Value&>(static_cast<const Record&>(*this).at(key));
}

std::size_t Record::size() const
{
    return entries_.size();
}

bool Record::empty() const
{
    return entries_.empty();
}

std::vector<RecordEntry>::const_iterator Record::begin() const
{
    return entries_.begin();
}

std::vector<RecordEntry>::const_iterator Record::end() const
{
    return entries_.end();
}

const RecordEntry& Record::entry(std::size_t position) const
{
    if (position >= entries_.size())
        throw record_access_error("entry " + std::to_string(position) + " is past the end of a record of " +
                                  std::to_string(entries_.size()));
    return entries_[position];
}

bool Record::operator==(const Record& other) const
{
    // Vectors compare element by element, so the same entries in another order make an unequal
    // record.
    return entries_ == other.entries_;
}

}  // namespace ondrel
