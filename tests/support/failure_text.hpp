#pragma once
// The text a call fails with, so that tests check the sentence a page would
// show, not only that something was refused.
#include <functional>
#include <string>

#include "util/failure.hpp"

namespace velmora::testing {

// The failure text of a call, or "" when it succeeds.
inline std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const util::Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace velmora::testing
