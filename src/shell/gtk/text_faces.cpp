#include "shell/gtk/text_faces.hpp"

#include <fontconfig/fontconfig.h>

namespace velmora::shell::gtk {

namespace {

// As the pages' own style sheet names them, before the generic families.
constexpr std::string_view text_faces[] = {"Segoe UI Variable", "Segoe UI"};
constexpr std::string_view wordmark_fallback = "Segoe UI";

}  // namespace

std::string text_face_style(const std::function<bool(std::string_view)>& installed) {
  std::string faces;
  bool all = true;
  for (std::string_view face : text_faces) {
    if (!installed(face)) {
      all = false;
      continue;
    }
    if (!faces.empty()) faces += ", ";
    faces += "'" + std::string(face) + "'";
  }
  const bool fallback = installed(wordmark_fallback);
  if (all && fallback) return {};
  // system-ui comes next in the list anyway, so naming it once more changes nothing.
  if (faces.empty()) faces = "system-ui";
  return ":root { --text-faces: " + faces + "; --wordmark-fallback: " +
         (fallback ? "'" + std::string(wordmark_fallback) + "'" : std::string("sans-serif")) + "; }";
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
