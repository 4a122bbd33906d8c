#pragma once
// The application context: the one constant record the shell is built from
// (identity, content security policy, front end, icons, the asset table and
// the shell commands pages may call). Built once at start, never changed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/assets.hpp"

namespace velmora::main {

// The page origin, the image scheme's origin and the command channel.
inline constexpr std::string_view page_scheme = "velmora";
inline constexpr std::string_view page_origin = "velmora://localhost";
inline constexpr std::string_view image_scheme = "velmora-image";
inline constexpr std::string_view image_origin = "velmora-image://localhost";
inline constexpr std::string_view ipc_scheme = "velmora-ipc";
inline constexpr std::string_view ipc_origin = "velmora-ipc://localhost";

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using ContentSecurityPolicy = std::vector<CspDirective>;

// The policy as header text, directives joined by "; "; `script_sources` are
// added to script-src.
std::string csp_text(const ContentSecurityPolicy& policy, std::span<const std::string_view> script_sources = {});

// Glob over window labels: '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// Shell commands a page may call, each for the same window-label patterns.
// The program's own commands (dispatch, stage_image) are not gated.
struct ShellPermissions {
  std::vector<std::string> commands;
  std::vector<std::string> windows;
  bool allows(std::string_view command, std::string_view label) const;
};

// The granted shell commands, by the names the page interface uses.
namespace granted {
inline constexpr std::string_view listen = "event.listen";
inline constexpr std::string_view unlisten = "event.unlisten";
inline constexpr std::string_view inner_size = "window.inner_size";
inline constexpr std::string_view outer_position = "window.outer_position";
inline constexpr std::string_view start_dragging = "window.start_dragging";
inline constexpr std::string_view start_resize_dragging = "window.start_resize_dragging";
inline constexpr std::string_view is_focused = "window.is_focused";
inline constexpr std::string_view scale_factor = "window.scale_factor";
inline constexpr std::string_view set_focus = "window.set_focus";
}  // namespace granted

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  ContentSecurityPolicy csp;
  std::string frontend_dist;  // where the compiled-in files were built
  std::string dev_url;        // development builds only; the program never loads it
  std::vector<std::string> bundle_icons;
  const AssetTable* assets = nullptr;
  ShellPermissions permissions;
};

AppContext generate_context(const AssetTable& assets);

}  // namespace velmora::main
