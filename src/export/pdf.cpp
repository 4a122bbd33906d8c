// The PDF export: A4 pages with 18 mm margins, laid out with Pango and drawn
// with cairo's PDF surface (fonts embedded as subsets, found by fontconfig).
#include <cairo-pdf.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <unistd.h>
#ifdef VELMORA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "export/export.hpp"
#include "export/internal.hpp"
#include "util/temp_file.hpp"
#include "util/utf8.hpp"

namespace velmora::export_ {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210 * kPointsPerMm;
constexpr double kPageHeight = 297 * kPointsPerMm;
constexpr double kMargin = 18 * kPointsPerMm;
constexpr double kBodyPoints = 11;
constexpr double kTitlePoints = 19;
constexpr float kLineSpacing = 1.15f;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

void unref_object(void* object) { g_object_unref(object); }
template <class T>
void unref(T* object) {
  unref_object(object);
}

// A font map of its own: Pango's default one belongs to the calling thread.
// Pango's font matching threads hold references to it as well, and the last
// of them to let go, maybe after the export returned, frees it with the caches
// the export grew in it. GLib orders that by the reference count's atomics,
// which ThreadSanitizer cannot see in the uninstrumented library, so its build
// is told: what the export did before it let go comes before the disposal.
// The lock GLib takes for weak references as the last one lets go is made on
// first use and published with an atomic too; making it before Pango starts
// a thread for the map shows that thread the lock made.
#ifdef VELMORA_TSAN
void font_map_disposed(gpointer, GObject* map) { __tsan_acquire(map); }
#endif

void release_font_map(PangoFontMap* map) {
#ifdef VELMORA_TSAN
  __tsan_release(map);
#endif
  g_object_unref(map);
}
using FontMap = Owned<PangoFontMap, release_font_map>;

FontMap new_font_map() {
  FontMap map(pango_cairo_font_map_new());
#ifdef VELMORA_TSAN
  g_object_weak_ref(G_OBJECT(map.get()), font_map_disposed, nullptr);
  GWeakRef first_use;
  g_weak_ref_init(&first_use, map.get());
  g_weak_ref_clear(&first_use);
#endif
  return map;
}

using Surface = Owned<cairo_surface_t, cairo_surface_destroy>;
using Cairo = Owned<cairo_t, cairo_destroy>;
using FontDescription = Owned<PangoFontDescription, pango_font_description_free>;
using Layout = Owned<PangoLayout, unref<PangoLayout>>;
using LayoutIter = Owned<PangoLayoutIter, pango_layout_iter_free>;

// The file behind the cairo stream; the first failed write's errno is kept.
struct Sink {
  int fd = -1;
  int error = 0;
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (sink->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  if (!util::write_all(sink->fd, data, length)) {
    sink->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// cairo takes no image surface with a side longer than this.
constexpr uint32_t kMaxSurfaceSide = 32767;

// The pixel size a picture goes to cairo at: its own, or, past cairo's limit,
// scaled down to fit it. The page shows it at the same size either way.
std::pair<uint32_t, uint32_t> surface_size(uint32_t width, uint32_t height) {
  const uint32_t longest = std::max(width, height);
  if (longest <= kMaxSurfaceSide) return {width, height};
  const double scale = static_cast<double>(kMaxSurfaceSide) / longest;
  auto side = [scale](uint32_t v) {
    return std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(v * scale)), 1, kMaxSurfaceSide);
  };
  return {side(width), side(height)};
}

// An image as 8-bit RGB over white, in cairo's pixel format, at surface_size.
// A scaled picture is scaled row by row straight into the surface.
Surface rgb_over_white(const store::Image& image) {
  const std::pair<uint32_t, uint32_t> size = surface_size(image.width, image.height);
  const uint32_t width = size.first;
  const uint32_t height = size.second;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw util::Failure(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  cairo_surface_flush(surface.get());
  unsigned char* rows = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  auto put_row = [&](uint32_t y, const uint8_t* px) {
    auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < width; ++x, px += 4) {
      const uint32_t a = px[3];
      auto over_white = [a](uint32_t c) { return (c * a + 255 * (255 - a)) / 255; };
      row[x] = over_white(px[0]) << 16 | over_white(px[1]) << 8 | over_white(px[2]);
    }
  };
  if (width == image.width && height == image.height) {
    for (uint32_t y = 0; y < height; ++y) put_row(y, image.rgba.data() + static_cast<std::size_t>(y) * width * 4);
  } else {
    store::resize_rows(image, width, height, put_row);
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Places text and pictures down the page, starting a new page where the next
// line or picture does not fit.
class PageWriter {
 public:
  PageWriter(cairo_t* cr, PangoContext* pango, const std::string& family) : cr_(cr), pango_(pango) {
    body_.reset(pango_font_description_new());
    pango_font_description_set_family(body_.get(), family.c_str());
    pango_font_description_set_absolute_size(body_.get(), kBodyPoints * PANGO_SCALE);
    title_.reset(pango_font_description_copy(body_.get()));
    pango_font_description_set_absolute_size(title_.get(), kTitlePoints * PANGO_SCALE);
    pango_font_description_set_weight(title_.get(), PANGO_WEIGHT_BOLD);
    // The advance of one body line: the second line of two, as the layout spaces them.
    Layout two = layout("X\nX", body_.get());
    LayoutIter iter(pango_layout_get_iter(two.get()));
    pango_layout_iter_next_line(iter.get());
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter.get(), &top, &bottom);
    line_ = static_cast<double>(bottom - top) / PANGO_SCALE;
  }

  void title(std::string_view text) { paragraph(text, title_.get()); }
  void paragraph(std::string_view text) { paragraph(text, body_.get()); }
  void line_break(double lines) { y_ += line_ * lines; }

  // Draws `image` at `dpi`, never wider or higher than the text area.
  void picture(const store::Image& image, double dpi) {
    if (image.width == 0 || image.height == 0) return;
    double width = image.width * 72.0 / dpi;
    double height = image.height * 72.0 / dpi;
    const double fit = std::min({1.0, content_width() / width, content_height() / height});
    width *= fit;
    height *= fit;
    if (y_ + height > bottom() && y_ > kMargin) new_page();
    Surface rgb = rgb_over_white(image);
    cairo_save(cr_);
    cairo_translate(cr_, kMargin, y_);
    cairo_scale(cr_, width / cairo_image_surface_get_width(rgb.get()), height / cairo_image_surface_get_height(rgb.get()));
    cairo_set_source_surface(cr_, rgb.get(), 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    y_ += height;
  }

 private:
  static double content_width() { return kPageWidth - 2 * kMargin; }
  static double content_height() { return kPageHeight - 2 * kMargin; }
  static double bottom() { return kPageHeight - kMargin; }

  void new_page() {
    cairo_show_page(cr_);
    y_ = kMargin;
  }

  Layout layout(std::string_view text, const PangoFontDescription* font) {
    Layout layout(pango_layout_new(pango_));
    pango_layout_set_font_description(layout.get(), font);
    pango_layout_set_width(layout.get(), pango_units_from_double(content_width()));
    // Breaks at blanks; a word still wider than the line breaks between characters.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_line_spacing(layout.get(), kLineSpacing);
    pango_layout_set_auto_dir(layout.get(), TRUE);
    // Pango takes valid UTF-8 only, and cairo stops drawing at a noncharacter.
    const std::string valid = util::document_text(text);
    pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
    return layout;
  }

  void paragraph(std::string_view text, const PangoFontDescription* font) {
    Layout lines = layout(text, font);
    LayoutIter iter(pango_layout_get_iter(lines.get()));
    do {
      int top = 0, bottom_edge = 0;
      pango_layout_iter_get_line_yrange(iter.get(), &top, &bottom_edge);
      const double height = static_cast<double>(bottom_edge - top) / PANGO_SCALE;
      if (y_ + height > bottom() && y_ > kMargin) new_page();
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
      const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter.get()) - top) / PANGO_SCALE;
      cairo_move_to(cr_, kMargin + static_cast<double>(logical.x) / PANGO_SCALE, y_ + baseline);
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter.get()));
      y_ += height;
    } while (pango_layout_iter_next_line(iter.get()));
  }

  cairo_t* cr_;
  PangoContext* pango_;
  FontDescription body_;
  FontDescription title_;
  double line_ = kBodyPoints * kLineSpacing;
  double y_ = kMargin;
};

// The body's lines: split at line feeds, one CR before each removed, no line
// after a final line feed.
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return lines;
}

// Prints at most 170 mm wide and 220 mm high, never larger than at 96 DPI.
double image_dpi(const store::Attachment& a) {
  return std::max({96.0, a.width * 25.4 / 170.0, a.height * 25.4 / 220.0});
}

}  // namespace

namespace {

using Pattern = Owned<FcPattern, FcPatternDestroy>;

// fontconfig's best match for `family` in the given weight and slant.
Pattern match_font(const char* family, int weight, int slant) {
  Pattern want(FcPatternCreate());
  FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(want.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(want.get(), FC_SLANT, slant);
  FcConfigSubstitute(nullptr, want.get(), FcMatchPattern);
  FcDefaultSubstitute(want.get());
  FcResult result = FcResultNoMatch;
  return Pattern(FcFontMatch(nullptr, want.get(), &result));
}

std::string family_of(const Pattern& match) {
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(family);
}

// The files of the family's faces that exist (regular, bold, italic, bold
// italic); fontconfig always offers some font, so only the family's own count.
std::vector<std::filesystem::path> faces_of(const std::string& family) {
  struct Face {
    int weight;
    int slant;
  };
  static constexpr Face kFaces[] = {{FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
                                    {FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
                                    {FC_WEIGHT_REGULAR, FC_SLANT_ITALIC},
                                    {FC_WEIGHT_BOLD, FC_SLANT_ITALIC}};
  std::vector<std::filesystem::path> files;
  for (const Face& face : kFaces) {
    Pattern match = match_font(family.c_str(), face.weight, face.slant);
    FcChar8* file = nullptr;
    int weight = 0;
    int slant = 0;
    const bool found = FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(family_of(match).c_str()),
                                          reinterpret_cast<const FcChar8*>(family.c_str())) == 0 &&
                       FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch &&
                       FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight) == FcResultMatch &&
                       FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant) == FcResultMatch &&
                       (weight >= FC_WEIGHT_BOLD) == (face.weight >= FC_WEIGHT_BOLD) &&
                       (slant != FC_SLANT_ROMAN) == (face.slant != FC_SLANT_ROMAN);
    if (found) files.emplace_back(reinterpret_cast<const char*>(file));
  }
  return files;
}

}  // namespace

PdfFont pdf_font() {
  PdfFont font{kPdfFontFamily, faces_of(kPdfFontFamily)};
  if (font.files.empty()) {
    font.family = family_of(match_font("sans-serif", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN));
    if (!font.family.empty()) font.files = faces_of(font.family);
  }
  if (font.files.empty()) throw util::Failure(std::string("sans-serif: ") + std::strerror(ENOENT));
  for (const auto& path : font.files) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw util::Failure(path.string() + ": " + std::strerror(errno));
    ::close(fd);
  }
  return font;
}

void write_pdf(int fd, const store::Store& store, const store::Note& note) {
  const PdfFont font = pdf_font();
  const std::string title = util::document_text(display_title(note));

  Sink sink{fd, 0};
  Surface surface(cairo_pdf_surface_create_for_stream(write_out, &sink, kPageWidth, kPageHeight));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  Cairo cr(cairo_create(surface.get()));

  // Made before everything of Pango's that holds it, so let go of last.
  const FontMap fonts = new_font_map();
  Owned<PangoContext, unref<PangoContext>> pango(pango_font_map_create_context(fonts.get()));
  pango_cairo_update_context(cr.get(), pango.get());
  pango_cairo_context_set_resolution(pango.get(), 72);
  Owned<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango.get(), options.get());
  pango_context_set_round_glyph_positions(pango.get(), FALSE);

  PageWriter page(cr.get(), pango.get(), font.family);
  page.title(break_long_words(title));
  page.line_break(1);
  for (std::string_view line : body_lines(note.body)) {
    if (util::trim(line).empty()) {
      page.line_break(1);
    } else {
      page.paragraph(break_long_words(line));
    }
  }
  for (const store::Attachment& attachment : note.images) {
    const std::string bytes = read_file(image_file(store, attachment));
    store::check_image(bytes);
    const store::Image image = store::decode_image(bytes);
    page.line_break(0.5);
    page.picture(image, image_dpi(attachment));
  }

  // A drawing call that fails puts the context into an error state in which
  // every later call does nothing: the file would lack the rest of the note.
  const cairo_status_t drawn = cairo_status(cr.get());
  cr.reset();
  cairo_surface_finish(surface.get());
  if (sink.error != 0) throw util::Failure(std::strerror(sink.error));
  for (cairo_status_t status : {drawn, cairo_surface_status(surface.get())}) {
    if (status != CAIRO_STATUS_SUCCESS) throw util::Failure(cairo_status_to_string(status));
  }
}

}  // namespace velmora::export_
