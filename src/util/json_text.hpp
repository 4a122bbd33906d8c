#pragma once
// Writing JSON text directly, for replies too large to build as a value tree
// first. The output is byte for byte what nlohmann::json's dump (no indent,
// UTF-8 kept, invalid UTF-8 replaced) writes for the same value.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::util::json_text {

void append_string(std::string& out, std::string_view text);
void append_int(std::string& out, int64_t value);
void append_uint(std::string& out, uint64_t value);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace velmora::util::json_text
