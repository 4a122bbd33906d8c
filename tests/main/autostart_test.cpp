// The autostart entry's command text and the start's autostart step.
#include <gtest/gtest.h>

#include "fake_autostart.hpp"
#include "main/autostart.hpp"

namespace velmora::main {
namespace {

namespace fs = std::filesystem;

// autostart_command quotes the path and backslash-escapes ", $, ` and \. It doubles %, then
// appends each argument after a space. So /opt/a"b$c`d\e%f/velmora becomes
// "/opt/a\"b\$c\`d\\e%%f/velmora" --autostart.
TEST(AutostartCommand, QuotesWhatADesktopEntryWouldReadOtherwise) {
  const std::string_view args[] = {"--autostart"};
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/velmora", R"("/usr/bin/velmora" --autostart)"},
      {"/opt/my notes/velmora", R"("/opt/my notes/velmora" --autostart)"},
      {R"(/opt/a"b$c`d\e%f/velmora)", R"("/opt/a\"b\$c\`d\\e%%f/velmora" --autostart)"},
  };
  for (auto [path, command] : cases) {
    EXPECT_EQ(autostart_command(path, args), command) << path;
    // Reading it back names the same program.
    std::string text = command;
    // Cutting at the last space drops " --autostart". entry_program must undo the quoting and
    // escapes and give back the original path, even one containing a space.
    EXPECT_EQ(entry_program(text.substr(0, text.rfind(' '))), fs::path(path)) << path;
  }
}

TEST(AutostartCommand, QuotesAreStrippedAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("/x/velmora")", "/x/velmora"},   {R"(/x/velmora")", "/x/velmora"}, {R"(""/x/velmora"")", "/x/velmora"},
      {"/x/velmora", "/x/velmora"},        {R"("/x/velmora" --autostart)", R"(/x/velmora" --autostart)"},
      {R"(")", ""},
  };
  // strip_quotes removes all leading and trailing double quotes and keeps inner ones, so a lone
  // quote becomes empty. It does not split off arguments.
  for (auto [text, stripped] : cases) EXPECT_EQ(strip_quotes(text), stripped) << text;
}

// The program is "/p/velmora"; same_path compares the texts.
struct NormalizeCase {
  const char* name;
  // The entry text at the start, where nullopt means no entry. program_known says whether the
  // running program's path is passed, and exists is the expected return.
  std::optional<std::string> entry;
  bool program_known;
  bool exists;
  std::vector<std::string> writes;
};

TEST(NormalizeAutostartEntry, RewritesOnlyTheOldFormOfTheRunningProgram) {
  // Compares paths as texts, with no file-system lookup.
  SamePath same = [](const fs::path& a, const fs::path& b) { return a == b; };
  const NormalizeCase cases[] = {
      {"none", std::nullopt, true, false, {}},
      {"bare path", "/p/velmora", true, true, {R"(write "/p/velmora" --autostart)"}},
      {"quoted path", R"("/p/velmora")", true, true, {R"(write "/p/velmora" --autostart)"}},
      {"current form", R"("/p/velmora" --autostart)", true, true, {}},
      {"other program", R"("/q/velmora")", true, true, {}},
      {"program unknown", "/p/velmora", false, true, {}},
  };
  // Only a bare or quoted /p/velmora without arguments, while the program is known, is rewritten
  // to the current form. For "bare path" that is one write of "/p/velmora" --autostart, returning
  // true.
  for (const auto& c : cases) {
    testing::FakeAutostart fake;
    fake.entry = c.entry;
    std::optional<fs::path> program;
    if (c.program_known) program = "/p/velmora";
    EXPECT_EQ(normalize_autostart_entry(fake, program, same), c.exists) << c.name;
    std::vector<std::string> writes;
    for (const auto& call : fake.calls)
      if (call.starts_with("write")) writes.push_back(call);
    EXPECT_EQ(writes, c.writes) << c.name;
  }
}

// write returns false here, yet an entry exists, so the result is still true.
TEST(NormalizeAutostartEntry, AFailedRewriteStillCountsAsAnEntry) {
  testing::FakeAutostart fake;
  fake.entry = "/p/velmora";
  fake.writable = false;
  EXPECT_TRUE(normalize_autostart_entry(fake, fs::path("/p/velmora"), [](auto& a, auto& b) { return a == b; }));
}

struct EnsureCase {
  const char* name;
  std::optional<std::string> entry;
  bool enabled;
  std::optional<std::string> enable_failure;
  // The facility calls expected in order, and the toast text expected, if any.
  std::vector<std::string> facility_calls;
  std::optional<std::string> toast;
};

TEST(EnsureAutostart, KeepsAnEntryElseEnablesAndTurnsAFailureIntoAToast) {
  // With any entry present, even one naming another program, the facility is not asked. Otherwise
  // is_enabled is asked, and enable is called only when that answers false.
  const EnsureCase cases[] = {
      {"entry present", R"("/elsewhere/velmora" --autostart)", false, std::nullopt, {}, std::nullopt},
      {"enabled", std::nullopt, true, std::nullopt, {"is_enabled"}, std::nullopt},
      {"enables", std::nullopt, false, std::nullopt, {"is_enabled", "enable"}, std::nullopt},
      {"enable fails", std::nullopt, false, "kaputt", {"is_enabled", "enable"},
       "Autostart konnte nicht aktiviert werden. kaputt"},
  };
  for (const auto& c : cases) {
    testing::FakeAutostart fake;
    fake.entry = c.entry;
    fake.enabled = c.enabled;
    fake.enable_failure = c.enable_failure;
    // The fake serves as both entry and facility, so one call log records them in order.
    auto toast = ensure_autostart(fake, fake, fs::path("/p/velmora"), [](auto& a, auto& b) { return a == b; });
    EXPECT_EQ(toast, c.toast) << c.name;
    std::vector<std::string> facility;
    for (const auto& call : fake.calls)
      if (call == "is_enabled" || call == "enable" || call == "disable") facility.push_back(call);
    EXPECT_EQ(facility, c.facility_calls) << c.name;
  }
}

TEST(EnsureAutostart, AFailingQuestionIsThrown) {
  testing::FakeAutostart fake;
  fake.is_enabled_failure = "Der Autostart-Eintrag konnte nicht gelesen werden.";
  EXPECT_THROW(ensure_autostart(fake, fake, fs::path("/p/velmora"), [](auto&, auto&) { return false; }),
               util::Failure);
  // Read comes first, and nothing is enabled after the question fails.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"read", "is_enabled"}));
}

}  // namespace
}  // namespace velmora::main
