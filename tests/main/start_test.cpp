// The start mode, the autostart flag and the identifier of a data folder.
#include <gtest/gtest.h>

#include "main/start.hpp"

namespace velmora::main {
namespace {

using Args = std::vector<std::string>;

TEST(StartMode, OnlyTheSecondArgumentExactlySelectsMigrateOnly) {
  const std::pair<Args, bool> cases[] = {
      {{}, false},
      {{"velmora"}, false},
      {{"velmora", "--migrate-user-install"}, true},
      {{"velmora", "--migrate-user-install", "x"}, true},
      {{"velmora", "x", "--migrate-user-install"}, false},
      {{"velmora", "--migrate-user-installX"}, false},
      {{"velmora", "--Migrate-user-install"}, false},
      {{"--migrate-user-install"}, false},
  };
  for (const auto& [args, migrate] : cases) EXPECT_EQ(is_migrate_only(args), migrate) << ::testing::PrintToString(args);
}

TEST(StartMode, TheAutostartFlagIsAnyArgumentExactly) {
  const std::pair<Args, bool> cases[] = {
      {{"velmora"}, false},
      {{"velmora", "--autostart"}, true},
      {{"velmora", "x", "--autostart"}, true},
      {{"--autostart"}, true},
      {{"velmora", "--autostart "}, false},
      {{"velmora", "--autostart=1"}, false},
  };
  for (const auto& [args, flag] : cases) EXPECT_EQ(has_autostart_flag(args), flag) << ::testing::PrintToString(args);
}

TEST(Identifier, EachDataFolderTextHasItsOwn) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "app.velmora.desktop"},
      {"C:\\Notes", "app.velmora.profile.bacfb7162b3c70bc"},
      {"C:\\Notes\\", "app.velmora.profile.5ac229fb798cbf5e"},
      // No leading zeros.
      {"/tmp/notes15", "app.velmora.profile.8633d39d8c3226b"},
      {"", "app.velmora.profile.bd60acb658c79e45"},
  };
  for (const auto& [env, id] : cases) EXPECT_EQ(application_identifier("app.velmora.desktop", env), id) << env.value_or("-");
}

TEST(ContextThread, BuildsTheContextOnItsOwnStack) {
  AssetTable empty;
  AppContext on_thread = run_context_thread(empty);
  EXPECT_EQ(on_thread.identifier, generate_context(empty).identifier);
}

}  // namespace
}  // namespace velmora::main
