#pragma once
// The three catalogue texts as compiled into the program (generated source).
#include <string_view>

namespace velmora::language {

extern const std::string_view catalogue_en;
extern const std::string_view catalogue_fr;
extern const std::string_view catalogue_it;

}  // namespace velmora::language
