#pragma once
// Printing a window's page through WebKit's print operation, with the print
// dialog of the desktop.
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace velmora::shell::gtk {

class GtkShell;

// Any thread but the main one: shows the print dialog over the window
// `label` and waits until the dialog is cancelled or the printing has ended.
// Throws util::Failure when printing fails.
void print_window(GtkShell& shell, const std::string& label);

}  // namespace velmora::shell::gtk
