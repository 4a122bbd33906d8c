/*
 * Checks the AppContext that generate_context builds from an asset table. It covers the fixed
 * identity fields and the table kept by address, the policy directives as csp_text renders them,
 * the glob matching of window labels, and which window commands each label is granted.
 */
#include <gtest/gtest.h>

#include "main/context.hpp"

namespace velmora::main {
namespace {

TEST(Context, Identity) {
  AssetTable table;
  AppContext context = generate_context(table);
  EXPECT_EQ(context.product_name, "velmora");
  EXPECT_EQ(context.version, "1.0.12");
  EXPECT_EQ(context.identifier, "app.velmora.desktop");
  EXPECT_EQ(context.description, "Lokale Glasnotizen am Linux-Bildschirmrand");
  EXPECT_EQ(context.frontend_dist, "../dist");
  // The context stores the table's address, so the table must outlive the context.
  EXPECT_EQ(context.assets, &table);
  EXPECT_EQ(context.bundle_icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico"}));
}

TEST(Context, PolicyDirectivesInOrder) {
  AssetTable table;
  AppContext context = generate_context(table);
  // With an empty table script-src holds only 'self'; hashes from a table follow it.
  EXPECT_EQ(csp_text(context.csp),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: velmora-image://localhost; connect-src velmora-ipc: velmora-ipc://localhost 'self'; "
            "object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'");
}

TEST(Context, GlobMatch) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  // "*" matches any run, including an empty one, and all other characters match exactly, with case
  // counted. The whole text must match. "a*c" on "abcbc" shows backtracking past the first c, and
  // an empty pattern matches only empty text.
  const Case cases[] = {
      {"panel", "panel", true},       {"panel", "panel2", false},     {"panel", "pane", false},
      {"note-*", "note-", true},      {"note-*", "note-17", true},    {"note-*", "xnote-1", false},
      {"reader-*", "reader-", true},  {"reader-*", "Reader-1", false}, {"*", "", true},
      {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},     {"a*c", "abcbc", true},
      {"", "", true},                 {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(Context, GrantedCommandsForEveryWindowLabel) {
  AssetTable table;
  ShellPermissions grant = generate_context(table).permissions;
  const std::string_view commands[] = {granted::listen,         granted::unlisten,   granted::inner_size,
                                       granted::outer_position, granted::start_dragging,
                                       granted::start_resize_dragging, granted::is_focused,
                                       granted::scale_factor,   granted::set_focus};
  const std::string_view labels[] = {"about", "compose", "menu", "note-1", "panel", "preview",
                                     "reader-12", "settings", "toast"};
  // Each of the nine commands is allowed for every label, including pattern labels such as note-1
  // and reader-12.
  for (auto command : commands)
    for (auto label : labels) EXPECT_TRUE(grant.allows(command, label)) << command << " " << label;
  EXPECT_EQ(grant.commands.size(), 9u);

  struct Refused {
    std::string_view command;
    std::string_view label;
  };
  const Refused refused[] = {
      {"window.set_size", "panel"}, {"window.set_size", "note-1"}, {"window.close", "reader-1"},
      {"dispatch", "panel"},        {granted::start_dragging, "other"}, {granted::inner_size, "Panel"},
  };
  // Ungranted commands, an unknown label and "Panel" with a different case are all refused.
  for (const auto& r : refused) EXPECT_FALSE(grant.allows(r.command, r.label)) << r.command << " " << r.label;
}

}  // namespace
}  // namespace velmora::main
