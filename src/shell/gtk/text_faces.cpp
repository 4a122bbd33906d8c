#include "shell/gtk/text_faces.hpp"

#include <fontconfig/fontconfig.h>

namespace velmora::shell::gtk {

namespace {

// As the pages' own style sheet names them: the text tries both, before the
// generic families; the wordmark falls back to the second.
constexpr const char* variable_face = "Segoe UI Variable";
constexpr const char* classic_face = "Segoe UI";

}  // namespace

std::string text_face_style(const std::function<bool(std::string_view)>& installed) {
  // Each family is asked once: every look-up walks fontconfig's font list.
  const bool variable = installed(variable_face);
  const bool classic = installed(classic_face);
  if (variable && classic) return {};
  const auto quoted = [](const char* face) { return "'" + std::string(face) + "'"; };
  // system-ui comes next in the list anyway, so naming it once more changes nothing.
  const std::string faces = variable ? quoted(variable_face) : classic ? quoted(classic_face) : "system-ui";
  const std::string fallback = classic ? quoted(classic_face) : "sans-serif";
  return ":root { --text-faces: " + faces + "; --wordmark-fallback: " + fallback + "; }";
}

bool font_family_installed(std::string_view family) {
  FcPattern* pattern = FcPatternCreate();
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* found = FcFontList(nullptr, pattern, objects);
  const bool any = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return any;
}

}  // namespace velmora::shell::gtk
