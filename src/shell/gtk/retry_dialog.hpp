#pragma once
// The Retry/Cancel question of the start, asked before the shell exists.
#include <string>

namespace velmora::shell::gtk {

// An information box with the caption "velmora" and the buttons Retry and
// Cancel in `language` ("de", "fr", "it", else English). True for Retry;
// closing the box, or no display to show it on, counts as Cancel.
bool ask_retry(const std::string& text, const std::string& language);

}  // namespace velmora::shell::gtk
