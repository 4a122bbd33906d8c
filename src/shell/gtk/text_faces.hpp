#pragma once
// The pages' text names Windows' faces first. WebKit looks a missing family
// up again for every size and weight a page draws, through fontconfig's
// slowest path: at start that cost the web process about 100 ms before the
// first window showed. The pages get a face list without the faces this
// machine lacks, which draws the same text with the faces it has.
#include <functional>
#include <string>
#include <string_view>

namespace velmora::shell::gtk {

// A user style sheet for the pages naming only the installed ones of those
// faces, from a test of whether a family is installed; empty when all are.
std::string text_face_style(const std::function<bool(std::string_view family)>& installed);

// Whether fontconfig has a face of exactly that family.
bool font_family_installed(std::string_view family);

}  // namespace velmora::shell::gtk
