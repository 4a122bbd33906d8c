#pragma once
// Sharing on the GTK desktop: the clipboard (text, an RGBA image, files as
// text/uri-list and x-special/gnome-copied-files), URLs and desktop-app links
// through GIO's handlers, the save dialog (GtkFileChooserNative, which uses the
// desktop portal where one runs) and the application chooser that hands a
// note's text to the application the user picks.
//
// Calls come from worker threads; the GTK work runs on the main thread. A
// worker waiting for a dialog is released with "cancelled" when the object
// goes, so that no job outlives the program's loop.
//
// The chooser hands the text on as a file in a private folder
// "velmora-share-XXXXXX" of the temporary folder; the application may read it
// at any time, so the folder stays, and such folders of the user older than a
// day go when the next GtkSharing is made.
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "export/export.hpp"
#include "shell/shell.hpp"

typedef struct _GtkWidget GtkWidget;

namespace velmora::shell::gtk {

// Removes the chooser's folders in the temporary folder that belong to this
// user and were last changed more than a day ago (never through a symbolic link).
void remove_old_share_folders();

class GtkSharing : public export_::Platform {
 public:
  // `window_of` finds the GTK window of a label on the main thread (null: none).
  // `report` tells the user, from the main thread, of a failure after the call
  // has answered (the chooser's application did not start).
  GtkSharing(Shell& shell, std::function<GtkWidget*(std::string_view label)> window_of,
             std::function<void(const std::string& message)> report);
  ~GtkSharing() override;
  GtkSharing(const GtkSharing&) = delete;
  GtkSharing& operator=(const GtkSharing&) = delete;

  void copy_text(const std::string& text) override;
  void copy_image(const store::Image& image) override;
  void copy_files(const std::vector<std::filesystem::path>& files) override;
  void open_url(const std::string& url) override;
  bool open_with_scheme_handler(const std::string& scheme, const std::string& link,
                                const std::string& window) override;
  std::optional<std::filesystem::path> choose_save_path(const std::string& window, const std::string& title,
                                                        const std::string& name, const std::string& filter,
                                                        const std::string& extension) override;
  void share_text(const std::string& window, const std::string& name, const std::string& text) override;

  struct SaveRequest;  // one open save dialog and the worker waiting for it
  // Main thread: the dialog has answered.
  void forget(SaveRequest* request);

 private:
  Shell& shell_;
  std::function<GtkWidget*(std::string_view)> window_of_;
  std::function<void(const std::string&)> report_;
  std::set<std::shared_ptr<SaveRequest>> open_dialogs_;  // main thread
};

}  // namespace velmora::shell::gtk
