/*
 * Reads and writes a desktop entry with GLib's key-file parser. load sorts the file into loaded,
 * missing, unreadable or damaged, and each public method decides from that whether to answer
 * false, throw a Failure or start a fresh key file. is_enabled, enable and disable back the on/off
 * switch; read and write reach only the Exec command, and write keeps the rest of an existing
 * entry.
 */
#include "shell/gtk/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

enum class Load { loaded, missing, unreadable, damaged };

// The entry's file as a key file; a file that is no desktop entry is damaged.
Load load(const fs::path& file, KeyFile& out) {
  out.reset(g_key_file_new());
  GError* error = nullptr;
  // Comments are kept so that write, which saves the loaded key file again, leaves them in the
  // entry.
  bool ok = g_key_file_load_from_file(out.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error);
  // A file that parses but lacks the desktop-entry group counts as damaged, like one that fails to
  // parse.
  if (ok) return g_key_file_has_group(out.get(), kGroup) ? Load::loaded : Load::damaged;
  // No such file is missing; any other file error, such as a permission denied, is unreadable; a
  // key-file parse error is damaged.
  Load result = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)    ? Load::missing
                : error->domain == G_FILE_ERROR                             ? Load::unreadable
                                                                            : Load::damaged;
  g_error_free(error);
  return result;
}

std::optional<std::string> exec_of(GKeyFile* k) {
  char* exec = g_key_file_get_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  if (!exec) return std::nullopt;
  std::string out = exec;
  g_free(exec);
  // An empty Exec counts as no command, so such an entry is neither enabled nor read back.
  if (out.empty()) return std::nullopt;
  return out;
}

// Written whole to a temporary file and moved over the entry.
bool save(GKeyFile* k, const fs::path& file) {
  // Creates the folder and any missing parents, readable by the user alone, before saving.
  if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) return false;
  return g_key_file_save_to_file(k, file.c_str(), nullptr);
}

}  // namespace

XdgAutostart::XdgAutostart(std::string name, std::vector<std::string> args, std::optional<fs::path> program,
                           fs::path folder)
    : name_(std::move(name)), args_(std::move(args)), program_(std::move(program)), folder_(std::move(folder)) {
  if (folder_.empty()) folder_ = fs::path(g_get_user_config_dir()) / "autostart";
}

fs::path XdgAutostart::file() const { return folder_ / (name_ + ".desktop"); }

bool XdgAutostart::is_enabled() {
  KeyFile k;
  switch (load(file(), k)) {
    case Load::missing:
    case Load::damaged:
      return false;
    case Load::unreadable:
      // Only a file that exists but cannot be read throws; a missing or damaged entry just reads
      // as off.
      throw util::Failure("Der Autostart-Eintrag konnte nicht gelesen werden.");
    case Load::loaded:
      break;
  }
  // A key that is absent or not a boolean yields its fallback. Example: Exec=prog with Hidden=true
  // reads as off; Exec=prog alone reads as on; adding X-GNOME-Autostart-enabled=false turns it
  // off.
  auto flag = [&](const char* key, bool fallback) {
    GError* error = nullptr;
    bool value = g_key_file_get_boolean(k.get(), kGroup, key, &error);
    if (error) {
      g_error_free(error);
      return fallback;
    }
    return value;
  };
  return exec_of(k.get()) && !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) &&
         flag("X-GNOME-Autostart-enabled", true);
}

void XdgAutostart::enable() {
  if (!program_) throw util::Failure("Der Autostart-Eintrag konnte nicht geschrieben werden.");
  std::vector<std::string_view> args(args_.begin(), args_.end());
  // A fresh key file replaces the whole entry, dropping any keys or comments an earlier one had.
  KeyFile k(g_key_file_new());
  g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name_.c_str());
  g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, main::autostart_command(*program_, args).c_str());
  g_key_file_set_boolean(k.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  if (!save(k.get(), file())) throw util::Failure("Der Autostart-Eintrag konnte nicht geschrieben werden.");
}

void XdgAutostart::disable() {
  // A file already gone counts as disabled, so disabling twice succeeds.
  if (g_unlink(file().c_str()) != 0 && errno != ENOENT)
    throw util::Failure("Der Autostart-Eintrag konnte nicht entfernt werden.");
}

std::optional<std::string> XdgAutostart::read() {
  KeyFile k;
  if (load(file(), k) != Load::loaded) return std::nullopt;
  return exec_of(k.get());
}

bool XdgAutostart::write(const std::string& command) {
  KeyFile k;
  Load state = load(file(), k);
  // An entry that exists but cannot be read is left as it is rather than overwritten.
  if (state == Load::unreadable) return false;
  // A missing or damaged entry is replaced by a new one with Type and Name; a loaded one keeps its
  // other keys and only Exec changes.
  if (state != Load::loaded) {
    k.reset(g_key_file_new());
    g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name_.c_str());
  }
  g_key_file_set_string(k.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, command.c_str());
  return save(k.get(), file());
}

}  // namespace velmora::shell::gtk
