// The start mode, the autostart flag and the identifier of a data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "main/start.hpp"
#include "support/temp_dir.hpp"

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

// Every way of writing one data folder gives its identifier, made once the
// folder exists, so that a later start finds the running copy also where the
// folder cannot be locked; a path already in its own form keeps the
// identifier it always had.
TEST(Identifier, EveryWayOfWritingOneDataFolderGivesOne) {
  namespace fs = std::filesystem;
  velmora::testing::TempDir temp("velmora-spellings");
  const fs::path base = fs::canonical(temp.path()), data = base / "data";
  fs::create_directory_symlink(data, base / "link");
  fs::create_directory_symlink(base, base / "base-link");
  const std::string id = application_identifier("app.velmora.desktop", data.string());
  const auto was = fs::current_path();
  const struct {
    std::string folder;
    fs::path working;
  } cases[] = {
      // Not made yet: the first start makes it.
      {data.string() + "/", base},
      {data.string(), base},
      {base.string() + "//data//", base},
      {base.string() + "/./data/.", base},
      {data.string() + "/../data", base},
      {base.string() + "/link", base},
      {base.string() + "/link/", base},
      {base.string() + "/base-link/data", base},
      {"data", base},
      {"./data/", base},
      {"../data", data},
      {".", data},
      {"", data},
  };
  for (const auto& c : cases) {
    fs::current_path(c.working);
    EXPECT_EQ(application_identifier("app.velmora.desktop", resolved_data_folder(c.folder)), id)
        << "\"" << c.folder << "\" in " << c.working;
    EXPECT_TRUE(fs::is_directory(data));
  }
  fs::current_path(was);
  EXPECT_NE(application_identifier("app.velmora.desktop", resolved_data_folder((base / "other").string())), id);
}

TEST(ContextThread, BuildsTheContextOnItsOwnStack) {
  AssetTable empty;
  AppContext on_thread = run_context_thread(empty);
  EXPECT_EQ(on_thread.identifier, generate_context(empty).identifier);
}

}  // namespace
}  // namespace velmora::main
