/*
 * Writes JSON text by hand, appending strings, integers and objects to a caller's buffer.
 * append_string copies text as is when it is already valid UTF-8 needing no escape, and otherwise
 * hands it to nlohmann for escaping and repair. ObjectWriter writes the opening brace with its
 * first key and a comma before each later one, so every key and field call must come before close.
 */
#include "util/json_text.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace velmora::util::json_text {

namespace {

// True when `text` is valid UTF-8 needing no escape: no control character,
// quote or backslash, no overlong form, surrogate or code point past U+10FFFF.
bool is_plain(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    int extra;
    uint32_t min;
    uint32_t cp;
    // For example, "€" is E2 82 AC: extra is 2 and the code point is 0x20AC, at least 0x800, so it
    // passes. C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong.
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte needs `extra` continuation bytes after it; fewer remaining bytes mean the
    // sequence is cut off.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  if (is_plain(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // Escapes and repairs exactly as the JSON library does.
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_int(std::string& out, int64_t value) {
  // 24 bytes hold the longest value, the 20 characters of -9223372036854775808.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_uint(std::string& out, uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::string& ObjectWriter::key(std::string_view name) {
  // The name goes in unescaped, so callers must pass names that need no escaping. The value is
  // appended to the returned buffer.
  out_ += first_ ? "{\"" : ",\"";
  first_ = false;
  out_ += name;
  out_ += "\":";
  return out_;
}

void ObjectWriter::field(std::string_view name, const std::optional<int64_t>& value) {
  if (value) {
    field(name, *value);
  } else {
    key(name) += "null";
  }
}

void ObjectWriter::field(std::string_view name, const std::optional<std::string>& value) {
  if (value) {
    field(name, std::string_view(*value));
  } else {
    key(name) += "null";
  }
}

// With no key written the object is "{}"; otherwise only the closing brace is still missing.
void ObjectWriter::close() { out_ += first_ ? "{}" : "}"; }

}  // namespace velmora::util::json_text
