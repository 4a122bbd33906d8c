#pragma once
// Version 4 UUIDs from the system's random source, and the check of the
// canonical text form.
#include <string>
#include <string_view>

namespace velmora::util {

// 128 random bits with version 4 and variant 10, as 36 lower-case hex digits with hyphens.
std::string new_uuid_v4();

// True for a UUID of any version written in the canonical lower-case hyphenated form.
bool is_canonical_uuid(std::string_view text);

}  // namespace velmora::util
