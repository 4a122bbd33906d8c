#pragma once
// UTF-8 text counted in Unicode scalar values, with Unicode character classes.
// Invalid bytes decode as U+FFFD, one byte each, so a scan always ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::util {

// Decodes the scalar value at `pos` and advances `pos` past it.
char32_t next_char(std::string_view text, std::size_t& pos);

// Number of scalar values.
std::size_t char_count(std::string_view text);

// Byte length of the first `n` scalar values (the whole text when shorter).
std::size_t char_prefix(std::string_view text, std::size_t n);

// Unicode White_Space.
bool is_white_space(char32_t c);
// Alphabetic, or numeric (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);

// A character a document may hold: no control character but tab, line feed
// and carriage return, and no noncharacter (U+FDD0..U+FDEF, U+nFFFE, U+nFFFF).
// Word processors refuse files with the others, and cairo stops drawing at them.
bool is_document_char(char32_t c);
// The text as valid UTF-8 (invalid bytes become U+FFFD) of document
// characters only; the others are dropped.
std::string document_text(std::string_view text);

// Without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace velmora::util
