/*
 * Converts epoch milliseconds to local calendar fields with localtime_r and formats them with
 * strftime, using the current time if the conversion fails.
 */
#include "util/local_time.hpp"

#include <ctime>

namespace velmora::util {

std::string local_time_text(int64_t millis, const char* format) {
  // Whole seconds, rounded down also before 1970.
  time_t seconds = static_cast<time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) {
    seconds = std::time(nullptr);
    localtime_r(&seconds, &tm);
  }
  char out[64];
  std::size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

}  // namespace velmora::util
