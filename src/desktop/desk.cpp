/*
 * Defaulted constructor and destructor; every member starts from its in-class initialiser.
 */
#include "desktop/desk.hpp"

namespace velmora::desktop {

Desk::Desk() = default;
Desk::~Desk() = default;

}  // namespace velmora::desktop
