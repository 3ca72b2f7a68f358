#pragma once
// The inside of a JSON string literal written piece by piece: a text too long to hold in memory
// is handed over in pieces and comes out exactly as json_string_body writes it whole (non-ASCII
// as \u escapes, ill-formed UTF-8 as \ufffd). Each piece is escaped up to the last point where
// no UTF-8 sequence is cut; the few bytes after it wait for the next piece.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

class JsonStringBodyStream {
public:
    using Sink = std::function<void(std::string_view escaped)>;

    explicit JsonStringBodyStream(Sink out);

    // Escapes `text` after what came before, handing the escaped text to the sink.
    void write(std::string_view text);
    // Escapes what is left: the end of the text (an unfinished sequence there becomes \ufffd).
    void finish();

private:
    // Escapes `text` up to its last safe cut and keeps the rest pending.
    void escape_up_to_safe_cut(std::string_view text);
    void escape(std::string_view text);

    Sink out_;
    std::string pending_;  // at most 3 bytes of a sequence a piece ended in
};

// The largest length up to which `text` can be escaped on its own and the rest after it with the
// same result as the whole: the text's length or at most 3 bytes before it. `text` must begin
// where such a cut was made (or at the start of the whole text).
std::size_t utf8_safe_cut(std::string_view text);

}  // namespace ondrel
