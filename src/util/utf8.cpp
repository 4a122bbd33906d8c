/*
 * Decodes UTF-8 one scalar value at a time with next_char, on which every other function here
 * builds. An invalid lead byte, a truncated or broken sequence, an overlong form, a surrogate or a
 * value above U+10FFFF yields U+FFFD and advances one byte. Counting, prefixing, filtering and
 * trimming all step through text with it, and the character classes come from ICU.
 */
#include "util/utf8.hpp"

#include <unicode/uchar.h>

namespace velmora::util {

char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > n) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    const unsigned char b = s[pos + i];
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Example: C0 80 decodes to 0, below min 0x80 (overlong), and ED A0 80 decodes to 0xD800
  // (surrogate); both become U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return c;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_char(text, pos);
  return count;
}

std::size_t char_prefix(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_char(text, pos);
  return pos;
}

bool is_document_char(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  // The mask catches the last two code points of every plane, for example U+FFFE, U+1FFFE and
  // U+10FFFF.
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  return !noncharacter && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

std::string document_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (!is_document_char(c)) continue;
    // next_char reports invalid bytes as 0xFFFD, so copying the source bytes would keep them; the
    // encoded replacement is written instead. A genuine U+FFFD is rewritten to the same bytes.
    if (c == 0xFFFD) {
      out += "\uFFFD";
    } else {
      out += text.substr(start, pos - start);
    }
  }
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(next_char(text, next))) break;
    start = next;
  }
  // Scan forward, remembering where the last non-space character ends.
  std::size_t end = start;
  for (std::size_t pos = start; pos < text.size();) {
    // pos has already advanced, so end marks the byte just after this non-space character.
    if (!is_white_space(next_char(text, pos))) end = pos;
  }
  return text.substr(start, end - start);
}

}  // namespace velmora::util
