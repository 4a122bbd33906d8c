// Runs the "share" op of the real core on the real GTK sharing platform under
// a desktop (started by tests/e2e/share.sh): reads back what each target put
// on the clipboard with xclip, what the URL and scheme handlers registered
// for the test received, and drives the save dialog and the application
// chooser with xdotool, taking screenshots of both.
//
// Environment: RECORD (folder the handlers write into), ARTIFACTS (screenshots).
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/router.hpp"
#include "desktop/desk.hpp"
#include "desktop/desktop.hpp"
#include "export/export.hpp"
#include "main/app.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/render_environment.hpp"
#include "shell/gtk/sharing.hpp"
#include "store/codec.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = velmora::main;
using nlohmann::json;

// Written only by expect; the summary line and the exit status come from these two counts.
int failures = 0;
int checks = 0;
// Prints each check on its own line; std::endl flushes, so the lines stay in order with the
// screenshot lines even if the run is killed.
void expect(bool ok, const std::string& what) {
  ++checks;
  std::cout << (ok ? "ok    " : "FAIL  ") << what << std::endl;
  if (!ok) ++failures;
}

// The command goes through the shell, and only its standard output is kept; a pipe that fails to
// open gives an empty string, and the exit status is thrown away.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// xclip's errors are discarded, so a clipboard without the requested target reads as an empty
// string.
std::string clipboard(const std::string& target) {
  return run("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
}

// A missing file reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits up to 10 s for a handler's record and takes it.
std::string take_record(const std::string& name) {
  // main has checked that RECORD is set. The poll gives up after 100 rounds of 100 ms and then
  // reads whatever is there, possibly nothing.
  const fs::path path = fs::path(std::getenv("RECORD")) / name;
  for (int i = 0; i < 100 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The file can appear before the handler has finished writing it; this pause lets the write end.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string text = read_file(path);
  // Removing the record makes the next call with the same name wait for a new one instead of
  // reading this one.
  fs::remove(path);
  return text;
}

// The ids of the shown windows whose name matches, a line each; "no answer"
// when xdotool keeps failing. It gives up a whole search when any window goes
// while it looks, which would read as "none": such a search is made again.
std::string windows_named(const std::string& name) {
  for (int i = 0; i < 50; ++i) {
    // "2>&1" puts xdotool's X errors into the output, so the check below can see them.
    std::string out = run("xdotool search --onlyvisible --name '" + name + "' 2>&1");
    if (out.find("X Error") == std::string::npos) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "no answer";
}

// The X window id of a window whose name matches, waiting up to 10 s.
std::string find_window(const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    std::string id = windows_named(name);
    // Only the first id is kept when several windows match; "no answer" counts as none found.
    if (!id.empty() && id != "no answer") return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // An empty id means no such window showed within the wait.
  return "";
}

void screenshot(const std::string& name) {
  const std::string path = std::string(std::getenv("ARTIFACTS")) + "/" + name + ".png";
  // ImageMagick's import grabs the whole screen, the dialog and the windows around it.
  run("import -window root '" + path + "'");
  std::cout << "screenshot: " << path << std::endl;
}

// A dialog's window: activated, then keys typed into it.
void keys(const std::string& window, const std::string& sequence) {
  // "--sync" waits until the window is active; the pause lets focus settle before the keys, and
  // "--clearmodifiers" keeps a held modifier from changing them.
  run("xdotool windowactivate --sync " + window + " >/dev/null 2>&1; sleep 0.3; xdotool key --clearmodifiers " +
      sequence);
}

// A solid colour of 4 bytes a pixel: 64 by 48 gives 12,288 bytes. The size_t cast does the
// multiplication in the wider type.
velmora::store::Image picture(uint32_t w, uint32_t h) {
  velmora::store::Image image{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = 0x20, image.rgba[i + 1] = 0x60, image.rgba[i + 2] = 0xC0, image.rgba[i + 3] = 255;
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: what it sets for its own pages must not reach the programs it starts.
  const bool painting_set_here = !velmora::shell::gtk::has_gpu() && !std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  velmora::shell::gtk::prepare_render_environment();
  // Status 2 marks a run that could not start, apart from 1 for failed checks.
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "share_probe: no display\n";
    return 2;
  }
  if (!std::getenv("RECORD") || !std::getenv("ARTIFACTS")) {
    std::cerr << "share_probe: RECORD and ARTIFACTS must be set\n";
    return 2;
  }
  // mkdtemp fills in the X's, so the template must be a writable array; webview data and store go
  // under this new folder, so every run starts empty.
  char dir_template[] = "/tmp/velmora-share-probe-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 2;

  velmora::shell::gtk::GtkShell shell({std::string(dir) + "/webview", nullptr, 1 << 20, nullptr});
  velmora::desktop::Desk desk;
  auto store = velmora::store::open_at(std::string(dir) + "/data");
  velmora::util::BlockingPool pool;

  // The note's own window, which the application chooser belongs to.
  GtkWidget* note_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(note_window), "Notizfenster");
  gtk_window_set_default_size(GTK_WINDOW(note_window), 700, 500);
  gtk_window_move(GTK_WINDOW(note_window), 300, 200);
  gtk_widget_show_all(note_window);
  // What the program would show as a toast.
  std::mutex reported_mutex;
  std::string reported;
  // Only "reader-1" resolves to the note window, so a chooser for that label is placed over it.
  // The report callback and the script thread both touch "reported", so each takes the mutex.
  velmora::shell::gtk::GtkSharing sharing(
      shell, [&](std::string_view label) { return label == "reader-1" ? note_window : nullptr; },
      [&](const std::string& message) {
        std::lock_guard lock(reported_mutex);
        reported = message;
      });

  vm::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.store = store.get();
  app.desk = &desk;
  app.sharing = &sharing;
  app.ready = true;

  // Saves a typed note and returns its id; image ids come from stage.
  auto save = [&](const std::string& title, const std::string& body, std::vector<std::string> images = {}) {
    velmora::store::Edit edit;
    edit.title = title;
    edit.body = body;
    edit.source = "typed";
    edit.images = std::move(images);
    return velmora::store::save_note(*store, edit, false).id;
  };
  // Encodes the picture as PNG and imports it, returning the image id a note can reference.
  auto stage = [&](uint32_t w, uint32_t h) {
    auto png = velmora::store::encode_png(picture(w, h));
    return velmora::store::import_image(*store, std::string(png.begin(), png.end())).id;
  };
  // The reply's JSON text, or "error: <text>".
  auto share = [&](int64_t id, const std::string& action) {
    // Goes through the router as the "menu" window would; a Failure becomes "error: " and its
    // text, so every outcome compares as a string.
    try {
      return velmora::commands::route_op_text(app, "menu", "share", {{"id", id}, {"action", action}});
    } catch (const velmora::util::Failure& e) {
      return std::string("error: ") + e.what();
    }
  };

  // The CRLF and "&" are there on purpose: note_text shows them as LF, and the mailto link must
  // encode them as %0D%0A and %26.
  const int64_t text_note = save("Grüße aus Zürich", "Erste Zeile\r\nZweite Zeile mit Leerzeichen & Zeichen");
  const std::string note_text = "Grüße aus Zürich\n\nErste Zeile\nZweite Zeile mit Leerzeichen & Zeichen";
  const int64_t whatsapp_note = save("Bild", "", {stage(64, 48)});
  const std::string image_id = stage(32, 16);
  // image_id is kept so the file's path can be built and the file removed later.
  const int64_t image_note = save("", "", {image_id});
  {
    velmora::desktop::View view = velmora::desktop::new_view("note");
    view.id = text_note;
    // The view under "reader-1" shows the text note, the label the sharing resolver maps to the
    // note window.
    desk.views.with([&](std::map<std::string, velmora::desktop::View>& views) { views["reader-1"] = view; });
  }

  // The checks run on their own thread because shell.run below keeps the GTK loop on this one; a
  // share that waits for a dialog can only be answered while that loop runs.
  std::thread script([&] {
    expect(share(text_note, "clip") == "null", "clip answers null");
    expect(clipboard("UTF8_STRING") == note_text, "clip: the note text is on the clipboard");

    expect(share(text_note, "mail") == "null", "mail answers null");
    expect(take_record("url") ==
               "mailto:?subject=Gr%C3%BC%C3%9Fe%20aus%20Z%C3%BCrich&body=Erste%20Zeile%0D%0AZweite%20Zeile%20mit%20"
               "Leerzeichen%20%26%20Zeichen\n",
           "mail: the mail handler receives the mailto URL");
    // Checked only when this process set the variable; an inherited one would be expected in the
    // handler too.
    if (painting_set_here)
      expect(read_file(fs::path(std::getenv("RECORD")) / "url.env").find("WEBKIT_SKIA_ENABLE_CPU_RENDERING") ==
                 std::string::npos,
             "mail: the handler starts without the program's painting setting");

    expect(share(text_note, "claude") == "\"draft\"", "claude with a registered app answers draft");
    const std::string link = take_record("claude");
    expect(link.rfind("claude://claude.ai/new?q=Gr%C3%BC%C3%9Fe%20aus%20Z%C3%BCrich%0A%0AErste", 0) == 0,
           "claude: the app receives the link");
    // The clipboard still holds what clip put there, showing the draft route never wrote to it.
    expect(clipboard("UTF8_STRING") == note_text, "claude: the clipboard is untouched");

    expect(share(text_note, "chatgpt") == "\"clipboard\"", "chatgpt without a codex app answers clipboard");
    // Unlike clip, this text keeps the body's CRLF as stored.
    expect(clipboard("UTF8_STRING") == "Grüße aus Zürich\n\nErste Zeile\r\nZweite Zeile mit Leerzeichen & Zeichen",
           "chatgpt: the shared text (body as stored) is on the clipboard");
    expect(take_record("url") == "https://chatgpt.com/\n", "chatgpt: the web page is opened");

    expect(share(whatsapp_note, "whatsapp") == "null", "whatsapp answers null");
    const std::string png = clipboard("image/png");
    bool png_ok = false;
    try {
      // check_image throws on anything not a valid image, an empty clipboard included, which
      // leaves png_ok false.
      auto info = velmora::store::check_image(png);
      png_ok = info.width == 64 && info.height == 48;
    } catch (...) {
    }
    expect(png_ok, "whatsapp: the first image is on the clipboard as a 64x48 picture");
    // The note has no body, so the text is the title and the blank line.
    expect(take_record("url") == "https://web.whatsapp.com/send?text=Bild%0A%0A\n",
           "whatsapp: the web client is opened with the text");

    expect(share(image_note, "claude") == "\"clipboard\"", "an image-only note goes to the clipboard");
    const std::string uri = "file://" + (store->images_dir() / (image_id + ".png")).string();
    // The file is offered as a URI list ending in CRLF and, below, in the file manager's "copy"
    // format.
    expect(clipboard("text/uri-list") == uri + "\r\n", "image-only: text/uri-list names the file");
    expect(clipboard("x-special/gnome-copied-files") == "copy\n" + uri, "image-only: the file manager's copy format");
    expect(take_record("url") == "https://claude.ai/new\n", "image-only: the web page is opened");

    // With the file gone, clip puts note_text back, so the check after the failed share can tell
    // that the clipboard was left alone.
    fs::remove(store->images_dir() / (image_id + ".png"));
    expect(share(text_note, "clip") == "null", "clip again");
    expect(share(image_note, "chatgpt") == "error: Ein Bild der Notiz fehlt.", "a missing image fails");
    expect(clipboard("UTF8_STRING") == note_text, "a missing image leaves the clipboard as it was");

    // The save dialog: the suggested name, then Return saves it in the home folder.
    std::string reply;
    // A save share returns only after the dialog is answered, so it runs on another thread while
    // this one finds the dialog and presses keys; reply is read only after join.
    std::thread pdf([&] { reply = share(text_note, "pdf"); });
    std::string dialog = find_window("Save as");
    expect(!dialog.empty(), "pdf: the save dialog opens");
    // The pause lets the dialog finish drawing before the screenshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    screenshot("share-save-dialog");
    keys(dialog, "Return");
    pdf.join();
    expect(reply == "null", "pdf: saved, answers null");
    // Return keeps the suggested name in the dialog's folder, the home folder, so the expected
    // path is built from file_name of the stored note.
    const fs::path saved = fs::path(g_get_home_dir()) / velmora::export_::file_name(
                                                          velmora::store::load_note(*store, text_note), "pdf");
    expect(fs::exists(saved), "pdf: written under the suggested name " + saved.filename().string());
    expect(run("pdftotext '" + saved.string() + "' -").find("Zweite Zeile mit Leerzeichen") != std::string::npos,
           "pdf: the text is in the file");

    std::thread txt([&] { reply = share(text_note, "txt"); });
    dialog = find_window("Save as");
    // Escape cancels, which answers false.
    keys(dialog, "Escape");
    txt.join();
    expect(reply == "false", "txt: a cancelled dialog answers false");

    // The application chooser over the note's window: Return picks the default app.
    expect(share(text_note, "windows") == "null", "windows answers null once the chooser shows");
    std::string chooser = find_window("Select Application");
    expect(!chooser.empty(), "windows: the application chooser opens");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    screenshot("share-app-chooser");
    keys(chooser, "Return");
    // The handler writes the file's content and, separately, the path it was given.
    expect(take_record("text-content") == note_text, "windows: the chosen app receives the note text as a file");
    const std::string handed = take_record("text");
    expect(handed.find("/velmora-share-") != std::string::npos &&
               handed.find("_gruesse_aus_zuerich.txt\n") != std::string::npos,
           "windows: the file is named after the note (" + handed.substr(0, handed.size() - 1) + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After a pause the search must find no chooser left.
    expect(windows_named("Select Application").empty(),
           "windows: the chooser has served its one request and is gone");

    // The text cannot be handed on (the temporary folder is gone): the user is told.
    const char* own_tmp = std::getenv("TMPDIR");
    // Runs only with a private TMPDIR that GLib also uses, so renaming it never moves the shared
    // /tmp. With the folder gone the hand-over fails after the reply, so the failure can only
    // arrive through the report callback, polled for up to 10 s.
    if (own_tmp && fs::path(own_tmp) == g_get_tmp_dir() && fs::path(own_tmp) != "/tmp") {
      const std::string away = std::string(own_tmp) + ".away";
      fs::rename(own_tmp, away);
      expect(share(text_note, "windows") == "null", "windows: the chooser shows again");
      keys(find_window("Select Application"), "Return");
      std::string told;
      for (int i = 0; i < 100 && told.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(reported_mutex);
        told = reported;
      }
      expect(told.find("No such file or directory") != std::string::npos,
             "windows: a failed hand-over is reported (" + told + ")");
      // The folder is put back so the rest of the run and the cleanup find it.
      fs::rename(away, own_tmp);
    }

    // Ends shell.run on the main thread, which then joins this thread.
    shell.quit(0);
  });

  shell.run();
  script.join();
  gtk_widget_destroy(note_window);
  std::cout << checks - failures << " passed, " << failures << " failed" << std::endl;
  // Any failed check makes the exit status 1.
  return failures == 0 ? 0 : 1;
}
