#pragma once
// The one failure type of the core: it carries the text the user sees
// (a German sentence or a lower layer's own message), nothing else.
#include <stdexcept>
#include <string>

namespace velmora::util {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
  explicit Failure(const char* text) : std::runtime_error(text) {}
};

}  // namespace velmora::util
