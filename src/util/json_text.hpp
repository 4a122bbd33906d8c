#pragma once
// Writing JSON text directly, for replies too large to build as a value tree
// first. The output is byte for byte what nlohmann::json's dump (no indent,
// UTF-8 kept, invalid UTF-8 replaced) writes for the same value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::util::json_text {

void append_string(std::string& out, std::string_view text);
void append_int(std::string& out, int64_t value);
void append_uint(std::string& out, uint64_t value);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Writes one object member by member; the caller gives the keys in the order
// they are to appear.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) {}
  // Starts a member whose value the caller appends itself.
  std::string& key(std::string_view name);
  void field(std::string_view name, std::string_view value) { append_string(key(name), value); }
  void field(std::string_view name, const std::string& value) { append_string(key(name), value); }
  void field(std::string_view name, int64_t value) { append_int(key(name), value); }
  void field(std::string_view name, uint64_t value) { append_uint(key(name), value); }
  void field(std::string_view name, bool value) { append_bool(key(name), value); }
  void field(std::string_view name, const std::optional<int64_t>& value);
  void field(std::string_view name, const std::optional<std::string>& value);
  void close();

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace velmora::util::json_text
