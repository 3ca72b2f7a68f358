#include "utils/json_document.h"

#include "utils/json_stream_reader.h"

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

namespace ondrel {

namespace {

using Json = nlohmann::ordered_json;

// Receives the parser's events and builds the document. Objects collect their members in a
// plain vector (whose growth moves them) and become an ordered object when they close: the
// ordered object's own storage would copy its members, megabyte strings included, each time it
// grows, since its keys are constant.
class DocumentBuilder : public JsonEvents {
public:
    // `max_depth` 0: no bound on the nesting.
    explicit DocumentBuilder(std::size_t max_depth = 0) : max_depth_(max_depth) {}

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(Json::number_integer_t value) override { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) override { return add(value); }
    bool number_float(Json::number_float_t value, const std::string& /*text*/) override { return add(value); }
    bool string(std::string& value) override { return add(std::move(value)); }
    bool binary(Json::binary_t& value) override { return add(std::move(value)); }

    bool start_object(std::size_t /*elements*/) override
    {
        check_depth();
        open_.emplace_back();
        open_.back().is_object = true;
        return true;
    }

    bool key(std::string& name) override
    {
        open_.back().key = std::move(name);
        return true;
    }

    // A repeated key keeps its first place and takes its last value. The places are found
    // through an open-addressing index of the keys, without an allocation per key: searching the
    // ordered object for every member would take time that grows with the square of the members.
    bool end_object() override
    {
        Container closed = take_innermost();
        auto& pairs = closed.members;
        const std::size_t count = pairs.size();
        std::size_t capacity = 16;
        while (capacity < count * 2) {
            capacity *= 2;
        }
        std::vector<std::size_t> first_at(capacity, count);  // a key's first member, or count: none
        std::vector<std::size_t> value_of(count);            // a first member's value; count: a repeat
        std::size_t distinct = 0;
        for (std::size_t at = 0; at < count; ++at) {
            std::size_t slot = std::hash<std::string_view>{}(pairs[at].first) & (capacity - 1);
            while (first_at[slot] != count && pairs[first_at[slot]].first != pairs[at].first) {
                slot = (slot + 1) & (capacity - 1);
            }
            if (first_at[slot] == count) {
                first_at[slot] = at;
                value_of[at] = at;
                ++distinct;
            } else {
                value_of[first_at[slot]] = at;
                value_of[at] = count;
            }
        }
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(distinct);
        for (std::size_t at = 0; at < count; ++at) {
            if (value_of[at] != count) {
                members.Container::emplace_back(std::move(pairs[at].first), std::move(pairs[value_of[at]].second));
            }
        }
        return add(std::move(object));
    }

    bool start_array(std::size_t /*elements*/) override
    {
        check_depth();
        open_.emplace_back();
        return true;
    }

    bool end_array() override
    {
        Container closed = take_innermost();
        return add(Json(std::move(closed.items)));
    }

    // The library's parser hands its error over as its own type, which this raises as it is.
    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/, const Exception& error)
    {
        throw error;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) override
    {
        if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&error))
            throw *syntax;
        if (const auto* range = dynamic_cast<const Json::out_of_range*>(&error))
            throw *range;
        throw Json::other_error::create(501, error.what(), nullptr);
    }

    Json take_document() { return std::move(document_); }

private:
    struct Container {
        bool is_object = false;
        std::vector<std::pair<std::string, Json>> members;  // objects
        std::string key;                                    // objects: the key of the next value
        Json::array_t items;                                // arrays
    };

    template <typename Value>
    bool add(Value&& value)
    {
        if (open_.empty()) {
            document_ = Json(std::forward<Value>(value));
        } else if (Container& innermost = open_.back(); innermost.is_object) {
            innermost.members.emplace_back(std::move(innermost.key), Json(std::forward<Value>(value)));
        } else {
            innermost.items.emplace_back(std::forward<Value>(value));
        }
        return true;
    }

    void check_depth() const
    {
        if (max_depth_ != 0 && open_.size() >= max_depth_)
            throw json_too_deep();
    }

    Container take_innermost()
    {
        Container closed = std::move(open_.back());
        open_.pop_back();
        return closed;
    }

    std::size_t max_depth_ = 0;
    std::vector<Container> open_;
    Json document_;
};

// A text in memory read as a stream, without a copy.
class TextView : public std::streambuf {
public:
    explicit TextView(std::string_view text)
    {
        char* begin = const_cast<char*>(text.data());  // only ever read
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

Json parse_json_document(std::istream& input, std::size_t max_depth, std::size_t max_text_bytes)
{
    DocumentBuilder builder(max_depth);
    read_json_events(*input.rdbuf(), max_text_bytes, builder);
    return builder.take_document();
}

Json parse_json_document(std::string_view text)
{
    TextView view(text);
    DocumentBuilder builder;
    read_json_events(view, text.size(), builder);
    return builder.take_document();
}

}  // namespace ondrel
