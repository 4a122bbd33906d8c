#include "shell/gtk/print.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <utility>

#include "shell/gtk/gtk_shell.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {

// Settled once: by a cancelled dialog, a failure, or the end of printing.
struct PrintJob {
  std::promise<bool> done;  // true: printed or cancelled; false: failed
  bool settled = false;
  bool released = false;
  void settle(bool ok) {
    if (settled) return;
    settled = true;
    done.set_value(ok);
  }
};

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  g_printerr("velmora: printing failed: %s\n", error ? error->message : "");
  static_cast<PrintJob*>(data)->settle(false);
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->settle(true);
  if (std::exchange(job->released, true)) return;
  // The reference held while printing; dropped outside the signal.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer op) { g_object_unref(op); return G_SOURCE_REMOVE; }, operation,
                  nullptr);
}

}  // namespace

void print_window(GtkShell& shell, const std::string& label) {
  auto job = std::make_shared<PrintJob>();
  auto result = job->done.get_future();
  shell.invoke([&] {
    WebKitWebView* view = shell.web_view(label);
    if (!view) throw util::Failure("window not found");
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    // The signals may come after this closure: the job lives as long as the operation.
    auto* held = new std::shared_ptr<PrintJob>(job);
    g_object_set_data_full(G_OBJECT(operation), "velmora-job", held,
                           [](gpointer p) { delete static_cast<std::shared_ptr<PrintJob>*>(p); });
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job.get());
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job.get());
    GtkWidget* window = shell.toplevel(label);
    auto response = webkit_print_operation_run_dialog(operation, window ? GTK_WINDOW(window) : nullptr);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      job->settle(true);
      g_object_unref(operation);
    }
  });
  if (shell.is_main_thread()) return;
  if (!result.get()) throw util::Failure("Der Druck ist fehlgeschlagen.");
}

}  // namespace velmora::shell::gtk
