#include "shell/gtk/retry_dialog.hpp"

#include <gtk/gtk.h>

namespace velmora::shell::gtk {

namespace {

struct Buttons {
  const char* retry;
  const char* cancel;
};

Buttons buttons_in(const std::string& language) {
  if (language == "de") return {"Wiederholen", "Abbrechen"};
  if (language == "fr") return {"Réessayer", "Annuler"};
  if (language == "it") return {"Riprova", "Annulla"};
  return {"Retry", "Cancel"};
}

constexpr int kRetry = 1;

}  // namespace

bool ask_retry(const std::string& text, const std::string& language) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Buttons b = buttons_in(language);
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "velmora");
  gtk_dialog_add_buttons(GTK_DIALOG(box), b.retry, kRetry, b.cancel, GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), kRetry);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return response == kRetry;
}

}  // namespace velmora::shell::gtk
