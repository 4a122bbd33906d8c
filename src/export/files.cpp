// Export to files: the temporary file beside the target, TXT and Markdown, and
// the text preparation of the PDF.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/export.hpp"
#include "export/internal.hpp"
#include "util/temp_file.hpp"
#include "util/utf8.hpp"

namespace velmora::export_ {

namespace {

// TXT with CRLF line ends: a CR goes before every LF of note_text. The reserve allows one extra
// byte per 16.
std::string txt(const store::Note& note) {
  std::string text = note_text(note);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The title is forced onto one line so it stays a single heading. Body CRLFs become LFs, and one
// LF ends the file.
std::string markdown(const store::Note& note) {
  return "# " + single_line(display_title(note)) + "\n\n" + normalize_newlines(note.body, "\n") + "\n";
}

}  // namespace

// A read interrupted by a signal is retried. The descriptor is closed before any failure is
// thrown.
std::string read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw util::Failure(std::strerror(errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw util::Failure(std::strerror(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::filesystem::path image_file(const store::Store& store, const store::Attachment& image) {
  return store::image_path(store, image.id + ".png");
}

void export_file(const store::Store& store, const store::Note& note, std::string_view format,
                 const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  // A bare file name has no parent folder to place the temporary file in.
  if (folder.empty()) throw util::Failure("Zielordner fehlt.");
  // The temporary file sits in the target's own folder, so the final move stays within it.
  util::TempFile file(folder);
  if (format == "txt") {
    file.write(txt(note));
  } else if (format == "md") {
    file.write(markdown(note));
  } else if (format == "pdf") {
    write_pdf(file.fd(), store, note);
  } else if (format == "docx") {
    write_docx(file.fd(), store, note);
  } else {
    throw util::Failure("Unbekanntes Exportformat.");
  }
  // The file is flushed before it replaces the target, so the target is never swapped for
  // unwritten data.
  file.sync();
  file.persist(target);
}

// `run` counts characters since the last white space. At 42 a blank is inserted, so an
// 85-character word becomes 42, blank, 42, blank, 1. Tabs become blanks; other white space is
// copied as is and resets the count.
std::string break_long_words(std::string_view text) {
  constexpr std::size_t kRun = 42;
  std::string out;
  out.reserve(text.size() + text.size() / kRun + 1);
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = util::next_char(text, pos);
    if (util::is_white_space(c)) {
      run = 0;
      out += c == '\t' ? std::string_view(" ") : text.substr(start, pos - start);
      continue;
    }
    if (run == kRun) {
      out += ' ';
      run = 0;
    }
    ++run;
    out += text.substr(start, pos - start);
  }
  // The zero-width space is no white space, so it counted in its run above.
  constexpr std::string_view kZeroWidthSpace = "\u200B";
  for (std::size_t at = out.find(kZeroWidthSpace); at != std::string::npos; at = out.find(kZeroWidthSpace, at + 1)) {
    out.replace(at, kZeroWidthSpace.size(), " ");
  }
  return out;
}

}  // namespace velmora::export_
