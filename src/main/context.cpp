#include "main/context.hpp"

namespace velmora::main {

std::string csp_text(const ContentSecurityPolicy& policy, std::span<const std::string_view> script_sources) {
  std::string out;
  for (const auto& directive : policy) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
    if (directive.name == "script-src")
      for (auto source : script_sources) out += " " + std::string(source);
  }
  return out;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ShellPermissions::allows(std::string_view command, std::string_view label) const {
  bool known = false;
  for (const auto& c : commands) known = known || c == command;
  if (!known) return false;
  for (const auto& pattern : windows)
    if (glob_match(pattern, label)) return true;
  return false;
}

AppContext generate_context(const AssetTable& assets) {
  AppContext context;
  context.product_name = "velmora";
  context.version = "1.0.12";
  context.identifier = "app.velmora.desktop";
  context.description = "Lokale Glasnotizen am Linux-Bildschirmrand";
  context.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", std::string(image_origin)}},
      {"connect-src", {std::string(ipc_scheme) + ":", std::string(ipc_origin), "'self'"}},
      {"object-src", {"'none'"}},
      {"frame-src", {"'none'"}},
      {"form-action", {"'none'"}},
      {"base-uri", {"'none'"}},
  };
  context.frontend_dist = "../dist";
  context.dev_url = "http://localhost:1420";
  context.bundle_icons = {"icons/icon.png", "icons/icon.ico"};
  context.assets = &assets;
  context.permissions.commands = {
      std::string(granted::listen),         std::string(granted::unlisten),
      std::string(granted::inner_size),     std::string(granted::outer_position),
      std::string(granted::start_dragging), std::string(granted::start_resize_dragging),
      std::string(granted::is_focused),     std::string(granted::scale_factor),
      std::string(granted::set_focus),
  };
  context.permissions.windows = {"about", "compose", "menu", "note-*", "panel",
                                 "preview", "reader-*", "settings", "toast"};
  return context;
}

}  // namespace velmora::main
