#include "shell/gtk/sharing.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <system_error>

#include "shell/gtk/render_environment.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {

// A GLib error's message as our failure; frees the error.
[[noreturn]] void fail(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  throw util::Failure(text);
}

GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) throw util::Failure("Die Zwischenablage ist nicht verfügbar.");
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// A clipboard manager may keep what we offer after the program ends.
void offer_to_keep(GtkClipboard* board) { gtk_clipboard_set_can_store(board, nullptr, 0); }

struct LaunchContext {
  LaunchContext() : context(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default()))) {
    restore_render_environment(context);
  }
  ~LaunchContext() { g_object_unref(context); }
  GAppLaunchContext* context;
};

// Files as a file manager copies them.
struct FileList {
  std::string gnome;     // "copy" and one URI a line
  std::string uri_list;  // one URI a line, CR LF ended
};
enum FileTarget : guint { kGnomeCopiedFiles, kUriList };

void get_files(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* list = static_cast<const FileList*>(data);
  const std::string& bytes = info == kGnomeCopiedFiles ? list->gnome : list->uri_list;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void clear_files(GtkClipboard*, gpointer data) { delete static_cast<FileList*>(data); }

GtkWindow* as_parent(GtkWidget* widget) { return widget ? GTK_WINDOW(widget) : nullptr; }

constexpr char kShareFolderPrefix[] = "velmora-share-";

// What the application chooser hands on once the user has picked.
struct ChooserRequest {
  std::string name;
  std::string text;
};

// Writes the text into a fresh private folder and starts the application with it.
void hand_over(GAppInfo* app, const ChooserRequest& request) {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp((std::string(kShareFolderPrefix) + "XXXXXX").c_str(), &error);
  if (folder == nullptr) fail(error);
  gchar* path = g_build_filename(folder, request.name.c_str(), nullptr);
  g_free(folder);
  const bool written = g_file_set_contents(path, request.text.data(), static_cast<gssize>(request.text.size()), &error);
  GFile* file = g_file_new_for_path(path);
  g_free(path);
  if (!written) {
    g_object_unref(file);
    fail(error);
  }
  GList* files = g_list_append(nullptr, file);
  LaunchContext launch;
  const bool started = g_app_info_launch(app, files, launch.context, &error);
  g_list_free_full(files, g_object_unref);
  if (!started) fail(error);
}

// The chooser serves one request: it hands the text on (or not) and goes.
void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  const auto* report = static_cast<const std::function<void(const std::string&)>*>(data);
  const auto* request = static_cast<const ChooserRequest*>(g_object_get_data(G_OBJECT(dialog), "velmora-share"));
  if (response == GTK_RESPONSE_OK && request != nullptr) {
    if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
      try {
        hand_over(app, *request);
      } catch (const std::exception& e) {
        // The call has long answered: the user hears of it another way.
        (*report)(e.what());
      }
      g_object_unref(app);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

struct GtkSharing::SaveRequest {
  struct Answer {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> failure;
  };
  GtkSharing* owner = nullptr;
  GtkFileChooserNative* dialog = nullptr;
  std::promise<Answer> answer;
};

namespace {

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data);

}  // namespace

void remove_old_share_folders() {
  namespace fs = std::filesystem;
  constexpr time_t kDay = 24 * 60 * 60;
  const time_t now = std::time(nullptr);
  std::error_code ec;
  for (fs::directory_iterator it(g_get_tmp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.size() != sizeof kShareFolderPrefix - 1 + 6 || name.rfind(kShareFolderPrefix, 0) != 0) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - st.st_mtime <= kDay) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);  // links inside are removed, not followed
  }
}

GtkSharing::GtkSharing(Shell& shell, std::function<GtkWidget*(std::string_view)> window_of,
                       std::function<void(const std::string&)> report)
    : shell_(shell), window_of_(std::move(window_of)), report_(std::move(report)) {
  remove_old_share_folders();
}

GtkSharing::~GtkSharing() {
  // The loop has ended: dialogs still open count as cancelled.
  for (const auto& request : open_dialogs_) {
    g_signal_handlers_disconnect_by_data(request->dialog, request.get());
    request->answer.set_value({});
  }
}

void GtkSharing::copy_text(const std::string& text) {
  shell_.invoke([&] {
    GtkClipboard* board = clipboard();
    gtk_clipboard_set_text(board, text.data(), static_cast<gint>(text.size()));
    offer_to_keep(board);
  });
}

void GtkSharing::copy_image(const store::Image& image) {
  shell_.invoke([&] {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    GtkClipboard* board = clipboard();
    gtk_clipboard_set_image(board, pixbuf);
    g_object_unref(pixbuf);
    offer_to_keep(board);
  });
}

void GtkSharing::copy_files(const std::vector<std::filesystem::path>& files) {
  auto list = std::make_unique<FileList>();
  list->gnome = "copy";
  for (const auto& file : files) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (uri == nullptr) fail(error);
    list->gnome += std::string("\n") + uri;
    list->uri_list += std::string(uri) + "\r\n";
    g_free(uri);
  }
  shell_.invoke([&] {
    static const GtkTargetEntry kTargets[] = {
        {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles},
        {const_cast<gchar*>("text/uri-list"), 0, kUriList},
    };
    GtkClipboard* board = clipboard();
    if (!gtk_clipboard_set_with_data(board, kTargets, G_N_ELEMENTS(kTargets), get_files, clear_files, list.get())) {
      throw util::Failure("Die Zwischenablage ist nicht verfügbar.");
    }
    list.release();  // the clipboard owns it now
    offer_to_keep(board);
  });
}

void GtkSharing::open_url(const std::string& url) {
  shell_.invoke([&] {
    LaunchContext launch;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), launch.context, &error)) fail(error);
  });
}

bool GtkSharing::open_with_scheme_handler(const std::string& scheme, const std::string& link, const std::string&) {
  bool started = false;
  shell_.invoke([&] {
    // Only an application registered for the scheme: the browser must not "open" it.
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (app == nullptr) return;
    GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    LaunchContext launch;
    started = g_app_info_launch_uris(app, uris, launch.context, nullptr);
    g_list_free(uris);
    g_object_unref(app);
  });
  return started;
}

namespace {

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<GtkSharing::SaveRequest*>(data);
  GtkSharing::SaveRequest::Answer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    GError* error = nullptr;
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, &error) : nullptr;
    if (path != nullptr) {
      answer.path = std::filesystem::path(path);
    } else {
      answer.failure = error ? error->message : "not a local file";
    }
    g_clear_error(&error);
    g_free(path);
    g_free(uri);
  }
  request->answer.set_value(std::move(answer));
  g_signal_handlers_disconnect_by_data(dialog, request);
  g_object_unref(dialog);
  request->owner->forget(request);
}

}  // namespace

std::optional<std::filesystem::path> GtkSharing::choose_save_path(const std::string& window, const std::string& title,
                                                                  const std::string& name, const std::string& filter,
                                                                  const std::string& extension) {
  auto request = std::make_shared<SaveRequest>();
  request->owner = this;
  auto answer = request->answer.get_future();
  shell_.invoke([&] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), as_parent(window_of_(window)),
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    request->dialog = dialog;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    gtk_file_chooser_set_current_folder(chooser, documents ? documents : g_get_home_dir());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    GtkFileFilter* only = gtk_file_filter_new();
    gtk_file_filter_set_name(only, filter.c_str());
    gtk_file_filter_add_pattern(only, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, only);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request.get());
    open_dialogs_.insert(request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  SaveRequest::Answer chosen = answer.get();
  if (chosen.failure) throw util::Failure(*chosen.failure);
  return chosen.path;
}

void GtkSharing::forget(SaveRequest* request) {
  for (auto it = open_dialogs_.begin(); it != open_dialogs_.end(); ++it) {
    if (it->get() == request) {
      open_dialogs_.erase(it);
      return;
    }
  }
}

void GtkSharing::share_text(const std::string& window, const std::string& name, const std::string& text) {
  shell_.invoke([&] {
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
        as_parent(window_of_(window)), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        "text/plain");
    g_object_set_data_full(G_OBJECT(dialog), "velmora-share", new ChooserRequest{name, text},
                           [](gpointer data) { delete static_cast<ChooserRequest*>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), &report_);
    gtk_widget_show(dialog);
  });
}

}  // namespace velmora::shell::gtk
