#pragma once
// What both families' build-information parsers share.

namespace ondrel {

// The blanks between a build-information tag ("* Version:") or the branch line's stars and the
// value: spaces and tabs, in both families.
constexpr const char* BUILD_INFO_BLANKS = " \t";

}  // namespace ondrel
