#pragma once
// Drive text (a serial number) used inside a file name. Characters that would change the path or
// garble a listing are replaced, so the file stays inside its folder and reads cleanly; ordinary
// serial numbers come back unchanged.

#include <cstddef>
#include <string>

namespace ondrel {

// The longest name safe_file_name returns: the file system's limit for one name (255 bytes)
// less the temporary suffix of an atomic replacement, so that name still fits too.
extern const std::size_t max_safe_file_name;

// Apply it to the whole file name ("UPGRADE-" + serial + ".DEBUG", or a bare serial number).
// "/", control characters (line breaks included) and bytes that are not well-formed UTF-8
// become "_". The empty name, "." and ".." become "_empty", "_dot" and "_dotdot", distinct
// from one another and from "_". A name longer than max_safe_file_name keeps its extension
// (when it has a short one) and loses the end of its stem, never in the middle of a character.
std::string safe_file_name(const std::string& name);

}  // namespace ondrel
