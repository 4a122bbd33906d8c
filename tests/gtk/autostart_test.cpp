// The autostart entry as a desktop entry file: what enable writes, what counts
// as enabled, and entries that are damaged, foreign or of an older form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "main/autostart.hpp"
#include "shell/gtk/autostart.hpp"
#include "support/temp_dir.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Entry {
  testing::TempDir dir;
  fs::path program = "/opt/velmora/velmora";
  XdgAutostart autostart{"velmora", {"--autostart"}, program, dir.path() / "autostart"};
  void put(const std::string& text) {
    fs::create_directories(autostart.file().parent_path());
    std::ofstream(autostart.file(), std::ios::binary) << text;
  }
};

TEST(XdgAutostart, EnableWritesAnEntryThatStartsTheProgramWithTheArgument) {
  Entry e;
  EXPECT_FALSE(e.autostart.is_enabled());
  EXPECT_FALSE(e.autostart.read());
  e.autostart.enable();
  EXPECT_EQ(e.autostart.file(), e.dir.path() / "autostart" / "velmora.desktop");
  EXPECT_EQ(read_file(e.autostart.file()),
            "[Desktop Entry]\nType=Application\nName=velmora\nExec=\"/opt/velmora/velmora\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(e.autostart.is_enabled());
  EXPECT_EQ(e.autostart.read(), "\"/opt/velmora/velmora\" --autostart");
  e.autostart.disable();
  EXPECT_FALSE(fs::exists(e.autostart.file()));
  EXPECT_FALSE(e.autostart.is_enabled());
  e.autostart.disable();  // nothing to remove is no failure
}

TEST(XdgAutostart, AProgramPathWithAwkwardCharactersComesBackAsItWas) {
  testing::TempDir dir;
  for (const char* path : {"/opt/my notes/velmora", R"(/opt/a"b$c`d\e%f/velmora)", "/opt/ünï/velmora"}) {
    XdgAutostart autostart("velmora", {"--autostart"}, fs::path(path), dir.path());
    autostart.enable();
    auto command = autostart.read();
    ASSERT_TRUE(command) << path;
    EXPECT_EQ(main::entry_program(command->substr(0, command->rfind(' '))), fs::path(path)) << path;
    EXPECT_TRUE(command->ends_with("\" --autostart")) << path;
  }
}

TEST(XdgAutostart, WhatCountsAsEnabled) {
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\nHidden=maybe\n", true},
      {"[Desktop Entry]\nType=Application\n", false},
      {"[Desktop Entry]\nType=Application\nExec=\n", false},
      {"[Other]\nExec=/usr/bin/velmora\n", false},
      {"\x01\x02 not a key file \xff\n=", false},
      {"", false},
  };
  for (auto [text, enabled] : cases) {
    Entry e;
    e.put(text);
    EXPECT_EQ(e.autostart.is_enabled(), enabled) << text;
  }
}

TEST(XdgAutostart, ADamagedEntryCountsAsNoneAndIsReplacedByTheStart) {
  Entry e;
  e.put("\x01\x02 not a key file \xff\n=");
  EXPECT_FALSE(e.autostart.read());
  auto toast = main::ensure_autostart(e.autostart, e.autostart, e.program, [](auto& a, auto& b) { return a == b; });
  EXPECT_FALSE(toast);
  EXPECT_EQ(e.autostart.read(), "\"/opt/velmora/velmora\" --autostart");
}

TEST(XdgAutostart, AForeignEntryIsLeftAlone) {
  Entry e;
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --flag\nHidden=true\n";
  e.put(foreign);
  auto toast = main::ensure_autostart(e.autostart, e.autostart, e.program, [](auto& a, auto& b) { return a == b; });
  EXPECT_FALSE(toast);
  EXPECT_EQ(read_file(e.autostart.file()), foreign);
}

TEST(XdgAutostart, AnOldEntryIsRewrittenKeepingTheRestOfTheFile) {
  Entry e;
  e.put("[Desktop Entry]\nType=Application\nName=velmora\n# mine\nComment=keep\nExec=/opt/velmora/velmora\n");
  EXPECT_TRUE(main::normalize_autostart_entry(e.autostart, e.program, [](auto& a, auto& b) { return a == b; }));
  std::string text = read_file(e.autostart.file());
  EXPECT_NE(text.find("Exec=\"/opt/velmora/velmora\" --autostart\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# mine\nComment=keep\n"), std::string::npos) << text;
}

TEST(XdgAutostart, AFolderInThePlaceOfTheEntryIsNoEntryAndStaysPut) {
  Entry e;
  fs::create_directories(e.autostart.file());
  EXPECT_FALSE(e.autostart.read());
  EXPECT_FALSE(e.autostart.is_enabled());
  auto toast = main::ensure_autostart(e.autostart, e.autostart, e.program, [](auto& a, auto& b) { return a == b; });
  EXPECT_EQ(toast, "Autostart konnte nicht aktiviert werden. Der Autostart-Eintrag konnte nicht geschrieben werden.");
  EXPECT_THROW(e.autostart.disable(), util::Failure);
  EXPECT_TRUE(fs::is_directory(e.autostart.file()));
}

TEST(XdgAutostart, WithoutAWritableFolderEnablingFails) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file").put('x');
  XdgAutostart autostart("velmora", {"--autostart"}, fs::path("/opt/velmora/velmora"), dir.path() / "file" / "autostart");
  try {
    autostart.enable();
    FAIL() << "enabled";
  } catch (const util::Failure& e) {
    EXPECT_STREQ(e.what(), "Der Autostart-Eintrag konnte nicht geschrieben werden.");
  }
}

}  // namespace
}  // namespace velmora::shell::gtk
