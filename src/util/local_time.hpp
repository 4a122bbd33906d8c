#pragma once
// Epoch milliseconds as local time.
#include <cstdint>
#include <string>

namespace velmora::util {

// `millis` in the local time zone, formatted with strftime's `format`; the
// current local time when that instant has no local time.
std::string local_time_text(int64_t millis, const char* format);

}  // namespace velmora::util
