#pragma once
// What each event id of the maker's event log means, as shown to users.

#include <cstddef>
#include <string>

namespace ondrel::vt {

constexpr std::size_t EVENT_DESCRIPTION_COUNT = 255;

// The description of an event id 0 to 254 ("Unknown event" for ids without one and for ids
// outside the table).
const std::string& event_description(std::size_t id);

}  // namespace ondrel::vt
