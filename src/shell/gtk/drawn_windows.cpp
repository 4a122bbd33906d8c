/*
 * Owns popup windows the program paints itself, placed in device pixels that are divided by the
 * GTK scale factor before reaching GTK. Surfaces get an id at creation, are then painted from an
 * ARGB buffer and a rect, shown or hidden, and report pointer enter, leave, press and release
 * through their callback. One splash window at a time shows a loading or hint frame drawn with
 * cairo and pango. Without a compositing manager alpha is lost, so surfaces are cut to their
 * opaque pixels and painted opaque, and composited_changed reapplies shapes and opacity when that
 * changes.
 */
#include "shell/gtk/drawn_windows.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "shell/gtk/units.hpp"

namespace velmora::shell::gtk {

namespace {

// At least 1, so no division by the scale below divides by zero.
int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

bool composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }

// An override-redirect window of its own class, transparent where drawn so.
GtkWidget* popup(const char* wm_class) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(w), wm_class, wm_class);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(w), "velmora");
  gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
  gtk_widget_set_app_paintable(w, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
  return w;
}

// Rect is in device pixels and GTK takes logical ones. Example: at {100, 50, 31, 20} with scale 2
// moves to 50,25 and sizes 15 by 10, truncating; sizes never drop below 1.
void place(GtkWidget* w, Rect at) {
  const int k = scale_of(w);
  const int width = std::max(1, at.w / k), height = std::max(1, at.h / k);
  gtk_window_move(GTK_WINDOW(w), at.x / k, at.y / k);
  gtk_window_set_default_size(GTK_WINDOW(w), width, height);
  gtk_window_resize(GTK_WINDOW(w), width, height);
}

// --- the grip

// Without a compositing manager alpha is lost: the grip is cut to its bar
// and painted opaque, lighter where the bar is brighter.
gboolean draw_surface(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* s = static_cast<DrawnWindows::Surface*>(data);
  const int width = s->at.w, height = s->at.h;
  // A buffer that does not match the rect, or an empty rect, draws nothing.
  if (s->pixels.size() != size_t(width) * size_t(height) || width <= 0) return TRUE;
  std::vector<uint32_t> opaque;
  uint32_t* pixels = s->pixels.data();
  if (!composited()) {
    opaque = s->pixels;
    for (auto& p : opaque) {
      // Alpha above 1 becomes opaque grey at 150 plus alpha, capped at 255 (alpha 80 gives
      // 0xffe6e6e6); the rest becomes opaque black, which reshape cuts away with the same
      // threshold.
      const uint32_t a = p >> 24;
      const uint32_t level = std::min<uint32_t>(255, 150 + a);
      p = a > 1 ? 0xff000000u | level * 0x010101u : 0xff000000u;
    }
    pixels = opaque.data();
  }
  // The image borrows the pixel memory, one uint32 per pixel, so the stride is width times 4; the
  // opaque copy lives until the image is destroyed below.
  cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                               CAIRO_FORMAT_ARGB32, width, height, width * 4);
  const double k = scale_of(w);
  cairo_save(cr);
  // Scaling by 1/k maps buffer pixels one to one onto device pixels, and SOURCE replaces rather
  // than blends, so transparent pixels stay transparent.
  cairo_scale(cr, 1 / k, 1 / k);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return TRUE;
}

constexpr guint kPointerPollMs = 50;

bool pointer_inside(const DrawnWindows::Surface& s) {
  // A hidden surface never counts as holding the pointer.
  if (!gtk_widget_get_visible(s.window)) return false;
  return s.at.contains(units::pointer());
}

void stop_poll(DrawnWindows::Surface& s) {
  if (s.poll) g_source_remove(s.poll);
  s.poll = 0;
}

// Reports entering or leaving when the pointer's place says so.
void check_pointer(DrawnWindows::Surface& s) {
  const bool in = pointer_inside(s);
  // Only changes are reported, so a crossing that leaves the pointer on the same side is silent.
  if (in == s.inside) return;
  s.inside = in;
  // While inside, a 50 ms timer keeps re-checking and removes itself once the pointer is found
  // outside, so a leave is reported even without a leave-notify.
  if (in && !s.poll) {
    s.poll = g_timeout_add(kPointerPollMs, [](gpointer data) -> gboolean {
      auto* s = static_cast<DrawnWindows::Surface*>(data);
      check_pointer(*s);
      if (s->inside) return G_SOURCE_CONTINUE;
      s->poll = 0;
      return G_SOURCE_REMOVE;
    }, &s);
  }
  // A leave found through a crossing event stops the timer.
  if (!in && s.poll) stop_poll(s);
  if (s.on_pointer) s.on_pointer(in ? PointerEvent::enter : PointerEvent::leave);
}

gboolean on_crossing(GtkWidget*, GdkEventCrossing*, gpointer data) {
  check_pointer(*static_cast<DrawnWindows::Surface*>(data));
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<DrawnWindows::Surface*>(data);
  // Only the first button is reported; returning TRUE stops the event here.
  if (e->button == 1 && s->on_pointer) s->on_pointer(PointerEvent::press);
  return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<DrawnWindows::Surface*>(data);
  if (e->button == 1 && s->on_pointer) s->on_pointer(PointerEvent::release);
  return TRUE;
}

// --- the loading and hint windows

struct Rgb {
  double r, g, b;
};
Rgb rgb(int r, int g, int b) { return Rgb{r / 255.0, g / 255.0, b / 255.0}; }

// Text in a rectangle of design pixels (times `s`), vertically centred.
void text(cairo_t* cr, const std::string& t, double left, double top, double right, double bottom, double size, double s,
          bool wordmark, bool centred, double width) {
  // s turns design pixels into drawing pixels; centred text ignores left and right and spans 0 to
  // width, and text too long for one line ends in an ellipsis.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(wordmark ? "Space Grotesk,Sans Bold" : "Sans");
  pango_font_description_set_absolute_size(font, size * s * PANGO_SCALE);
  if (wordmark) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (wordmark) {
    // The wordmark is set tight, as on the front end.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(-0.81 * s * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, t.c_str(), -1);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  const double x0 = centred ? 0 : left * s, x1 = centred ? width : right * s;
  pango_layout_set_width(layout, int((x1 - x0) * PANGO_SCALE));
  pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  const Rgb c = wordmark ? rgb(246, 246, 255) : rgb(207, 210, 231);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_move_to(cr, x0, top * s + ((bottom - top) * s - h) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The application's mark as the front end draws it (its logo, 48 units):
// a rounded square in a blue to cyan gradient with a white V.
void icon(cairo_t* cr, double x, double y, double size) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The path is drawn in the logo's 48-unit box and scaled to size; the square runs from 4 to 44
  // with corners of radius 12.
  cairo_scale(cr, size / 48, size / 48);
  const double r = 12;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 44 - r, 4 + r, r, -G_PI / 2, 0);
  cairo_arc(cr, 44 - r, 44 - r, r, 0, G_PI / 2);
  cairo_arc(cr, 4 + r, 44 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, 4 + r, 4 + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 48, 48);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x0a / 255.0, 0x84 / 255.0, 1);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x22 / 255.0, 0xd3 / 255.0, 0xee / 255.0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_move_to(cr, 15, 17);
  cairo_line_to(cr, 24, 33);
  cairo_line_to(cr, 33, 17);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 4.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
}

gboolean draw_splash(GtkWidget* w, cairo_t* cr, gpointer data) {
  auto* sp = static_cast<DrawnWindows::Splash*>(data);
  const SplashFrame& f = sp->frame;
  // The frame's scale divided by GTK's, since cairo here already works in logical pixels.
  const double s = f.scale / scale_of(w);
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  // Eight bands, darkest at the bottom.
  for (int y = 0; y < height; ++y) {
    // k runs 0 to 7 down the height; with height 160, rows 0 to 19 get (36, 37, 61) and rows 140
    // to 159 get (29, 30, 47).
    const int k = 8 * y / std::max(height, 1);
    const Rgb c = rgb(36 - k, 37 - k, 61 - 2 * k);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, 0, y, width, 1);
    cairo_fill(cr);
  }
  // Hint mode: a 32-unit mark at the left with the wordmark and text beside it, and no progress.
  if (f.mode == SplashFrame::Mode::hint) {
    icon(cr, std::lround(13 * s), std::lround(11 * s), std::lround(32 * s));
    text(cr, f.wordmark, 54, 4, 247, 26, 14, s, true, false, width);
    text(cr, f.text, 54, 25, 249, 48, 12, s, false, false, width);
    return TRUE;
  }
  const double mark = std::lround(48 * s);
  icon(cr, (width - mark) / 2, std::lround(20 * s), mark);
  text(cr, f.wordmark, 0, 70, 284, 103, 27, s, true, true, width);
  text(cr, f.text, 0, 104, 284, 126, 13, s, false, true, width);
  // Loading mode adds a track 180 units wide and 4 high, centred under the text.
  const int track = int(std::lround(180 * s));
  const double left = (width - track) / 2.0;
  const double top = std::lround(140 * s), bottom = std::lround(144 * s);
  const Rgb c = rgb(61, 66, 85);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, left, top, track, bottom - top);
  cairo_fill(cr);
  // Progress is clamped to 0..1 and filled one column at a time. Example: 0.5 of a 180 track fills
  // 90 columns; the last, column 89, gets (179 - 25, 156 + 38, 244), the integer divisions
  // truncating.
  const int filled = int(std::trunc(std::clamp(f.progress, 0.0, 1.0) * track));
  for (int i = 0; i < filled; ++i) {
    const Rgb p = rgb(std::clamp(179 - 51 * i / track, 0, 255), std::clamp(156 + 78 * i / track, 0, 255), 244);
    cairo_set_source_rgb(cr, p.r, p.g, p.b);
    cairo_rectangle(cr, left + i, top, 1, bottom - top);
    cairo_fill(cr);
  }
  return TRUE;
}

cairo_region_t* region_of(const Region& shape, int k) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : shape) {
    // Each rect is divided by the scale, truncating, and kept at least 1 by 1.
    cairo_rectangle_int_t c{r.x / k, r.y / k, std::max(1, r.w / k), std::max(1, r.h / k)};
    cairo_region_union_rectangle(region, &c);
  }
  return region;
}

}  // namespace

DrawnWindows::~DrawnWindows() {
  // Timers stop before their windows go, so none fires on a freed Surface.
  for (auto& [id, s] : surfaces_) {
    stop_poll(*s);
    gtk_widget_destroy(s->window);
  }
  if (splash_) gtk_widget_destroy(splash_->window);
}

SurfaceId DrawnWindows::create_surface(const std::string& wm_class, std::function<void(PointerEvent)> on_pointer) {
  // Held by unique_ptr in the map, so the address given to the signal handlers stays put while the
  // map changes.
  auto s = std::make_unique<Surface>();
  s->window = popup(wm_class.c_str());
  s->on_pointer = std::move(on_pointer);
  gtk_widget_add_events(s->window, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(s->window, "draw", G_CALLBACK(draw_surface), s.get());
  g_signal_connect(s->window, "enter-notify-event", G_CALLBACK(on_crossing), s.get());
  g_signal_connect(s->window, "leave-notify-event", G_CALLBACK(on_crossing), s.get());
  g_signal_connect(s->window, "button-press-event", G_CALLBACK(on_press), s.get());
  g_signal_connect(s->window, "button-release-event", G_CALLBACK(on_release), s.get());
  // Realized at once so the GdkWindow exists for surface_of and for shaping before the first show.
  gtk_widget_realize(s->window);
  SurfaceId id = next_++;
  surfaces_[id] = std::move(s);
  return id;
}

void DrawnWindows::reshape(Surface& s) {
  // With compositing, or before any size is set, the whole window stays and alpha does the
  // cutting.
  if (composited() || s.at.w <= 0) {
    gtk_widget_shape_combine_region(s.window, nullptr);
    return;
  }
  // One 1 by 1 rect per pixel with alpha above 1, the same test draw_surface uses, so the shape
  // keeps exactly the pixels painted grey.
  Region spans;
  for (int32_t y = 0; y < s.at.h; ++y)
    for (int32_t x = 0; x < s.at.w; ++x)
      if ((s.pixels[size_t(y) * size_t(s.at.w) + size_t(x)] >> 24) > 1) spans.push_back(Rect{x, y, 1, 1});
  cairo_region_t* region = region_of(spans, scale_of(s.window));
  gtk_widget_shape_combine_region(s.window, region);
  cairo_region_destroy(region);
}

void DrawnWindows::paint_surface(SurfaceId surface, Rect at, const std::vector<uint32_t>& pixels) {
  auto it = surfaces_.find(surface);
  // Unknown ids are ignored.
  if (it == surfaces_.end()) return;
  Surface& s = *it->second;
  const bool moved = !(s.at == at);
  // The pixels shape the window only without compositing, so with it a new buffer needs no
  // reshape.
  const bool shape_changed = !composited() && s.pixels != pixels;
  s.at = at;
  s.pixels = pixels;
  if (moved) place(s.window, at);
  // A move can change the width, which the pixel index in reshape depends on.
  if (moved || shape_changed) reshape(s);
  gtk_widget_queue_draw(s.window);
  // A moved surface may have left the pointer behind, which no crossing event would report.
  if (moved && s.inside) check_pointer(s);
  // Later override-redirect windows could cover it: each placement raises it.
  if (GdkWindow* gdk = gtk_widget_get_window(s.window); moved && gdk && gtk_widget_get_visible(s.window))
    gdk_window_raise(gdk);
}

void DrawnWindows::show_surface(SurfaceId surface, bool shown) {
  auto it = surfaces_.find(surface);
  if (it == surfaces_.end()) return;
  GtkWidget* w = it->second->window;
  if (shown) {
    gtk_widget_show(w);
    gdk_window_raise(gtk_widget_get_window(w));
  } else {
    gtk_widget_hide(w);
    // Hiding drops the inside state and its timer without reporting a leave.
    it->second->inside = false;
    stop_poll(*it->second);
  }
}

bool DrawnWindows::surface_shown(SurfaceId surface) {
  auto it = surfaces_.find(surface);
  return it != surfaces_.end() && gtk_widget_get_visible(it->second->window);
}

Rect DrawnWindows::surface_rect(SurfaceId surface) {
  auto it = surfaces_.find(surface);
  return it == surfaces_.end() ? Rect{} : it->second->at;
}

SurfaceId DrawnWindows::surface_of(GdkWindow* window) {
  for (const auto& [id, s] : surfaces_)
    if (gtk_widget_get_window(s->window) == window) return id;
  // 0 when no surface owns the window.
  return 0;
}

void DrawnWindows::composited_changed() {
  for (auto& [id, s] : surfaces_) {
    reshape(*s);
    gtk_widget_queue_draw(s->window);
  }
  // Opacity below 1 takes effect only with compositing; without it the splash is opaque.
  if (splash_) gtk_widget_set_opacity(splash_->window, composited() ? splash_->frame.opacity : 1.0);
}

void DrawnWindows::show_splash(const std::optional<SplashFrame>& frame) {
  // A change of mode rebuilds the window, since its WM class, set only at creation, differs by
  // mode.
  if (!frame || (splash_ && splash_->frame.mode != frame->mode)) {
    if (splash_) gtk_widget_destroy(splash_->window);
    splash_.reset();
  }
  if (!frame) return;
  const bool fresh = !splash_;
  if (fresh) {
    splash_ = std::make_unique<Splash>();
    splash_->window = popup(frame->mode == SplashFrame::Mode::loading ? "velmora.loading" : "velmora.guide");
    g_signal_connect(splash_->window, "draw", G_CALLBACK(draw_splash), splash_.get());
    // Clicks fall through to whatever lies below.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(splash_->window, none);
    cairo_region_destroy(none);
  }
  Splash& sp = *splash_;
  const SplashFrame before = sp.frame;
  sp.frame = *frame;
  GtkWidget* w = sp.window;
  // Only what changed from the previous frame is applied again.
  if (fresh || !(before.at == frame->at)) place(w, frame->at);
  if (fresh || before.shape != frame->shape) {
    cairo_region_t* region = region_of(frame->shape, scale_of(w));
    gtk_widget_shape_combine_region(w, region);
    cairo_region_destroy(region);
  }
  gtk_widget_set_opacity(w, composited() ? frame->opacity : 1.0);
  // The window's title carries the frame's text.
  if (fresh || before.text != frame->text) gtk_window_set_title(GTK_WINDOW(w), frame->text.c_str());
  if (fresh || before.progress != frame->progress || before.text != frame->text) gtk_widget_queue_draw(w);
  // Shown and raised only on the change to visible, so a frame that stays visible is not raised
  // again.
  if (frame->visible && !gtk_widget_get_visible(w)) {
    gtk_widget_show(w);
    gdk_window_raise(gtk_widget_get_window(w));
  } else if (!frame->visible && gtk_widget_get_visible(w)) {
    gtk_widget_hide(w);
  }
}

}  // namespace velmora::shell::gtk
