/*
 * Tests util::TempFile in a fresh folder. Each file gets a random ".tmp" name and is removed with
 * the object unless persisted. Persisting replaces an existing target with the whole content and a
 * mode set by the umask. A missing folder fails with the system's error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.hpp"
#include "util/failure.hpp"
#include "util/temp_file.hpp"

namespace fs = std::filesystem;
using velmora::util::TempFile;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(TempFile, IsNamedAtRandomAndGoesWithTheObjectUnlessPersisted) {
  velmora::testing::TempDir dir;
  fs::path left;
  {
    TempFile a(dir.path());
    TempFile b(dir.path());
    EXPECT_NE(a.path(), b.path());
    // The name must be ".tmp" followed by exactly six letters or digits.
    EXPECT_TRUE(std::regex_match(a.path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})")));
    a.write("half");
    left = a.path();
    EXPECT_TRUE(fs::exists(left));
  }
  EXPECT_FALSE(fs::exists(left));
  // The folder must be empty as well, so the second file b is gone too.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TempFile, PersistReplacesTheTargetWithTheWholeContentAndTheUsualMode) {
  velmora::testing::TempDir dir;
  const fs::path target = dir.path() / "model.bin";
  std::ofstream(target) << "old";
  {
    TempFile file(dir.path());
    file.write(std::string(100'000, 'x'));
    file.persist(target);
  }
  EXPECT_EQ(read_all(target), std::string(100'000, 'x'));
  // Only the target is left in the folder: no temporary file remains beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Not the 0600 of mkstemp: the umask decides, as for any other file.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(TempFile, AMissingFolderFailsWithTheSystemsMessage) {
  velmora::testing::TempDir dir;
  try {
    TempFile file(dir.path() / "missing");
    FAIL() << "created";
  } catch (const velmora::util::Failure& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}
