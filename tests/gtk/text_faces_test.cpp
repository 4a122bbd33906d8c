// The pages' face list on machines with some, all or none of Windows' UI
// faces, and the look-up of an installed family.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/gtk/text_faces.hpp"

namespace velmora::shell::gtk {
namespace {

TEST(TextFaces, NamesOnlyTheInstalledFaces) {
  struct Case {
    std::set<std::string> installed;
    std::string style;
  };
  const Case cases[] = {
      {{"Segoe UI Variable", "Segoe UI"}, ""},
      {{}, ":root { --text-faces: system-ui; --wordmark-fallback: sans-serif; }"},
      {{"Segoe UI"}, ":root { --text-faces: 'Segoe UI'; --wordmark-fallback: 'Segoe UI'; }"},
      {{"Segoe UI Variable"}, ":root { --text-faces: 'Segoe UI Variable'; --wordmark-fallback: sans-serif; }"},
      // Other families play no part.
      {{"DejaVu Sans", "Space Grotesk"}, ":root { --text-faces: system-ui; --wordmark-fallback: sans-serif; }"},
  };
  for (const Case& c : cases) {
    const std::string style = text_face_style([&](std::string_view family) { return c.installed.contains(std::string(family)); });
    EXPECT_EQ(style, c.style) << "installed: " << c.installed.size() << " families";
  }
}

// The family fontconfig draws sans-serif text with here.
std::string default_family() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* family = nullptr;
  std::string name;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) name = reinterpret_cast<char*>(family);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return name;
}

TEST(TextFaces, FontconfigKnowsOnlyFamiliesItHas) {
  // Fontconfig answers every match with some face; a list by family does not.
  EXPECT_FALSE(font_family_installed("No Such Family 7f3a"));
  EXPECT_FALSE(font_family_installed(""));
  const std::string family = default_family();
  if (family.empty()) GTEST_SKIP() << "no fonts on this machine";
  EXPECT_TRUE(font_family_installed(family)) << family;
}

}  // namespace
}  // namespace velmora::shell::gtk
