// The DOCX export: a minimal WordprocessingML package (content types, the
// package relationship, the document, its relationships and the pictures),
// zipped in memory with libzip and written to the file front to back.
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "export/export.hpp"
#include "export/internal.hpp"
#include "util/temp_file.hpp"
#include "util/utf8.hpp"

namespace velmora::export_ {

namespace {

// EMU per screen pixel at 96 DPI: 914400 EMU per inch divided by 96.
constexpr double kEmuPerPixel = 9525;
// The largest uint32_t value, so that the cast in emu never leaves its range.
constexpr double kMaxEmu = 4294967295.0;

// Word processors open only parts whose type is listed here: rels, xml and png by extension, and
// the main document by its part name.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// The package's only relationship, rId1, tells a reader which part is the main document.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Declares every prefix used below, including wp, a and pic, which only append_picture's markup
// uses.
constexpr std::string_view kDocumentStart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
    R"(<w:body>)";

constexpr std::string_view kDocumentEnd = "</w:body></w:document>";

// Text as XML character data: markup escaped, of the characters a document
// may hold (a single other one makes word processors refuse the file).
void append_text(std::string& out, std::string_view text) {
  for (char c : util::document_text(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Each call makes one whole paragraph with a single run. `properties` must be a complete w:rPr
// element, because it goes before w:t. xml:space="preserve" keeps leading and trailing blanks.
void append_run(std::string& out, std::string_view text, std::string_view properties = {}) {
  out += "<w:p><w:r>";
  out += properties;
  out += R"(<w:t xml:space="preserve">)";
  append_text(out, text);
  out += "</w:t></w:r></w:p>";
}

// Pixels times 9525 times scale, clamped into uint32_t. For example, 800 px at scale 0.75 gives
// 600 × 9525 = 5715000.
uint32_t emu(uint32_t pixels, double scale) {
  return static_cast<uint32_t>(std::clamp(pixels * kEmuPerPixel * scale, 0.0, kMaxEmu));
}

// One picture paragraph; `n` numbers the picture from 1.
void append_picture(std::string& out, const store::Attachment& image, int n) {
  // Fits the picture into 600 × 800 pixels and never enlarges it. For example, 1200 × 900 gives
  // min(0.5, 0.889, 1) = 0.5, so 600 × 450. A zero side divides to infinity, which min passes
  // over.
  const double scale = std::min({600.0 / image.width, 800.0 / image.height, 1.0});
  const std::string cx = std::to_string(emu(image.width, scale));
  const std::string cy = std::to_string(emu(image.height, scale));
  // `n` serves as the drawing's docPr id, its name and its relationship id rIdImage<n>.
  // document_rels and write_docx must number the pictures the same way.
  const std::string id = std::to_string(n);
  const std::string name = "image" + id + ".png";
  out += "<w:p><w:r><w:drawing><wp:inline>";
  out += R"(<wp:extent cx=")" + cx + R"(" cy=")" + cy + R"("/>)";
  // docPr ids must differ between drawings, which numbering from 1 per picture gives.
  out += R"(<wp:docPr id=")" + id + R"(" name="Bild )" + id + R"("/>)";
  out += R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)";
  out += R"(<pic:nvPicPr><pic:cNvPr id="0" name=")" + name + R"("/><pic:cNvPicPr/></pic:nvPicPr>)";
  // r:embed names the relationship in word/_rels/document.xml.rels that points at the picture's
  // PNG.
  out += R"(<pic:blipFill><a:blip r:embed="rIdImage)" + id + R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)";
  out += R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx=")" + cx + R"(" cy=")" + cy + R"("/></a:xfrm>)";
  out += R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)";
  out += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The title paragraph comes first, bold, with w:sz in half-points: 38 is 19 pt. The body follows
// as one paragraph per line, then the pictures in attachment order.
std::string document_xml(const store::Note& note) {
  std::string out(kDocumentStart);
  append_run(out, display_title(note), R"(<w:rPr><w:b/><w:sz w:val="38"/></w:rPr>)");
  // Every line feed starts a paragraph, so a trailing one gives an empty last line.
  std::string_view body = note.body;
  // An empty body still yields one empty paragraph. For "a\r\nb\n", the loop gives "a", "b" and
  // "", with every CR at a line's end removed.
  for (;;) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    append_run(out, line);
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  // Pictures are numbered from 1, matching document_rels and the media names in write_docx.
  for (std::size_t i = 0; i < note.images.size(); ++i) append_picture(out, note.images[i], static_cast<int>(i + 1));
  out += kDocumentEnd;
  return out;
}

// One image relationship per picture, rIdImage1 to rIdImage<n>. Each target is relative to word/,
// so it resolves to word/media/image<n>.png.
std::string document_rels(std::size_t pictures) {
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 1; i <= pictures; ++i) {
    const std::string n = std::to_string(i);
    out += R"(<Relationship Id="rIdImage)" + n +
           R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )"
           R"(Target="media/image)" + n + R"(.png"/>)";
  }
  out += "</Relationships>";
  return out;
}

// A ZIP archive built in memory; the parts' bytes live in the object until
// the archive is closed.
class Package {
 public:
  // An empty, growable buffer source, with the archive opened on it truncated. When the open
  // fails, the constructor throws and the destructor never runs, so the buffer is freed here.
  Package() {
    zip_error_init(&error_);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (buffer_ == nullptr) fail();
    archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error_);
    if (archive_ == nullptr) {
      zip_source_free(buffer_);
      fail();
    }
    // Kept past zip_close, which writes the archive into it.
    zip_source_keep(buffer_);
  }
  // Discards an archive that was never closed. Freeing the buffer drops the reference taken by
  // zip_source_keep.
  ~Package() {
    if (archive_ != nullptr) zip_discard(archive_);
    zip_source_free(buffer_);
    zip_error_fini(&error_);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The source does not copy the bytes; libzip reads them at zip_close. Each part therefore lives
  // on the heap behind a unique_ptr, so vector growth cannot move a short string's inline data.
  void add(const char* name, std::string bytes) {
    parts_.push_back(std::make_unique<std::string>(std::move(bytes)));
    const std::string& held = *parts_.back();
    zip_source_t* source = zip_source_buffer(archive_, held.data(), held.size(), 0);
    if (source == nullptr) fail_archive();
    // The archive takes the source only when adding succeeds, so on failure it is freed here.
    if (zip_file_add(archive_, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      fail_archive();
    }
  }

  // Closes the archive and writes its bytes to `fd`.
  void write_to(int fd) {
    // zip_close writes every part into buffer_. Only on success is archive_ cleared, so a failed
    // close is still discarded by the destructor.
    if (zip_close(archive_) != 0) fail_archive();
    archive_ = nullptr;
    // Reopens the buffer, which now holds the finished archive, to copy it to `fd` in 64 KiB
    // chunks.
    if (zip_source_open(buffer_) != 0) fail_source();
    char chunk[65536];
    for (;;) {
      zip_int64_t n = zip_source_read(buffer_, chunk, sizeof chunk);
      if (n < 0) {
        zip_source_close(buffer_);
        fail_source();
      }
      if (n == 0) break;
      if (!util::write_all(fd, chunk, static_cast<std::size_t>(n))) {
        // errno is saved before zip_source_close can change it.
        const int err = errno;
        zip_source_close(buffer_);
        throw util::Failure(std::strerror(err));
      }
    }
    zip_source_close(buffer_);
  }

 private:
  // The three error stores: the constructor's own, the archive's and the buffer source's.
  [[noreturn]] void fail() { throw util::Failure(zip_error_strerror(&error_)); }
  [[noreturn]] void fail_archive() { throw util::Failure(zip_error_strerror(zip_get_error(archive_))); }
  [[noreturn]] void fail_source() { throw util::Failure(zip_error_strerror(zip_source_error(buffer_))); }

  zip_error_t error_;
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::vector<std::unique_ptr<std::string>> parts_;
};

}  // namespace

// Nothing reaches `fd` before write_to. A failure while building the archive, such as an
// unreadable image, throws with the file still empty, and the destructor discards the archive.
void write_docx(int fd, const store::Store& store, const store::Note& note) {
  Package package;
  package.add("[Content_Types].xml", std::string(kContentTypes));
  package.add("_rels/.rels", std::string(kPackageRels));
  package.add("word/document.xml", document_xml(note));
  package.add("word/_rels/document.xml.rels", document_rels(note.images.size()));
  for (std::size_t i = 0; i < note.images.size(); ++i) {
    const std::string name = "word/media/image" + std::to_string(i + 1) + ".png";
    package.add(name.c_str(), read_file(image_file(store, note.images[i])));
  }
  package.write_to(fd);
}

}  // namespace velmora::export_
