// Export to files: the content of TXT and Markdown, the text preparation of
// the PDF, and that a failed export never damages or leaves a file.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/export.hpp"
#include "fixture.hpp"
#include "util/temp_file.hpp"

namespace {

using namespace velmora::export_;
using namespace velmora::export_::testing;

using FilesTest = ExportTest;

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Text that does not compress away: letters and blanks from a fixed sequence.
std::string scrambled(std::size_t n) {
  std::string out(n, ' ');
  uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = (x >> 16) % 27;
    c = r == 26 ? ' ' : static_cast<char>('a' + r);
  }
  return out;
}

TEST_F(FilesTest, TextFormats) {
  struct Row {
    std::string title, body, format, want;
  };
  const Row rows[] = {
      {"Titel", "a\r\nb\nc", "txt", "Titel\r\n\r\na\r\nb\r\nc"},
      {"Titel", "a\r\nb\nc", "md", "# Titel\n\na\nb\nc\n"},
      {"Zwei\nZeilen", "", "md", "# Zwei Zeilen\n\n\n"},
      {"T", "lone\rcr", "md", "# T\n\nlone\rcr\n"},
      {"T", "lone\rcr", "txt", "T\r\n\r\nlone\r\ncr"},
      {"Grüße <b>", "*nicht* escaped", "md", "# Grüße <b>\n\n*nicht* escaped\n"},
  };
  for (const auto& row : rows) {
    export_file(*store, note(row.title, row.body), row.format, out("n." + row.format));
    EXPECT_EQ(read_all(out("n." + row.format)), row.want) << row.format << " " << row.body;
  }
}

TEST_F(FilesTest, BreakLongWords) {
  const std::string a42(42, 'a');
  struct Row {
    std::string in, want;
  };
  const Row rows[] = {
      {std::string(100, 'a'), a42 + " " + a42 + " " + std::string(16, 'a')},
      {std::string(42, 'a'), a42},
      {a42 + " " + a42, a42 + " " + a42},
      {"x\ty", "x y"},
      // The zero-width space counts in its run, then becomes a blank.
      {std::string(41, 'a') + "\u200B" + "bb", std::string(41, 'a') + "  bb"},
      // Characters, not bytes.
      {repeat("ä", 43), repeat("ä", 42) + " ä"},
      // Non-breaking space is white space and resets the run.
      {std::string(40, 'a') + "\u00A0" + std::string(40, 'b'), std::string(40, 'a') + "\u00A0" + std::string(40, 'b')},
  };
  for (const auto& row : rows) EXPECT_EQ(break_long_words(row.in), row.want) << row.in;
}

// Failures leave the target as it was and no temporary file behind.
TEST_F(FilesTest, FailuresLeaveNothing) {
  const auto target = out("ziel.pdf");
  write_all(target, "old content");
  auto with_missing_image = note("T", "x");
  with_missing_image.images.push_back({"0e3e2d4c-9a4a-4a4e-8f4e-0a0b0c0d0e0f", 10, 10});
  for (const char* format : {"pdf", "docx"}) {
    EXPECT_EQ(failure_of([&] { export_file(*store, with_missing_image, format, target); }), std::strerror(ENOENT));
    EXPECT_EQ(read_all(target), "old content") << format;
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"ziel.pdf"}) << format;
  }
  // Text formats ignore images.
  export_file(*store, with_missing_image, "txt", out("ziel.txt"));
  EXPECT_EQ(read_all(out("ziel.txt")), "T\r\n\r\nx");

  EXPECT_EQ(failure_of([&] { export_file(*store, note("T", "x"), "rtf", target); }), "Unbekanntes Exportformat.");
  EXPECT_EQ(read_all(target), "old content");
  EXPECT_EQ(failure_of([&] { export_file(*store, note("T", "x"), "txt", "ziel.txt"); }), "Zielordner fehlt.");
  EXPECT_EQ(failure_of([&] { export_file(*store, note("T", "x"), "txt", out("weg/ziel.txt")); }),
            std::strerror(ENOENT));
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"ziel.pdf", "ziel.txt"}));
}

// Runs `fn` in a child process and answers the text it reports (or why it
// could not run, prefixed "skip: ").
std::string in_child(const std::function<std::string()>& fn) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "skip: pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string text;
    try {
      text = fn();
    } catch (const std::exception& e) {
      text = e.what();
    }
    velmora::util::write_all(pipe_fds[1], text.data(), text.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// A folder the user may not write to: root is given the rights of "nobody".
TEST_F(FilesTest, FolderWithoutPermission) {
  const auto locked = out("locked");
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder.path(), fs::perms::others_exec, fs::perm_options::add);
  const auto n = note("T", "x");
  auto text = in_child([&]() -> std::string {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: setuid";
    return failure_of([&] { export_file(*store, n, "txt", locked / "n.txt"); });
  });
  if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
  EXPECT_EQ(text, std::strerror(EACCES));
  EXPECT_TRUE(fs::is_empty(locked));
}

// A disk that fills up while the file is written: a small tmpfs in a mount
// namespace of the child's own.
TEST_F(FilesTest, FullDisk) {
  const auto small = out("small");
  fs::create_directory(small);
  auto big = note("Voll", scrambled(200000));
  const auto target = small / "n.pdf";
  auto text = in_child([&]() -> std::string {
    const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
    if (unshare(flags) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: private mounts";
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: tmpfs";
    write_all(target, "old content");
    std::string result;
    for (const char* format : {"txt", "md", "pdf", "docx"}) {
      result += format;
      result += ": " + failure_of([&] { export_file(*store, big, format, target); }) + "; ";
    }
    const bool untouched = read_all(target) == "old content" && entries(small) == std::vector<std::string>{"n.pdf"};
    return result + (untouched ? "untouched" : "changed");
  });
  if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
  const std::string full = std::strerror(ENOSPC);
  EXPECT_EQ(text, "txt: " + full + "; md: " + full + "; pdf: " + full + "; docx: " + full + "; untouched");
}

TEST_F(FilesTest, TempFileIsRemovedUnlessPersisted) {
  std::string name;
  {
    velmora::util::TempFile file(folder.path());
    name = file.path().filename().string();
    EXPECT_EQ(name.size(), 10u);
    EXPECT_EQ(name.rfind(".tmp", 0), 0u);
    file.write("x");
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
  {
    velmora::util::TempFile file(folder.path());
    file.write("kept");
    file.sync();
    file.persist(out("kept.txt"));
  }
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(read_all(out("kept.txt")), "kept");
}

}  // namespace
