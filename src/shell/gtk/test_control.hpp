#pragma once
// Test builds only: a FIFO through which a test makes a window's page call
// the program, as the page's own code would. Each line is
// "<label> <op> <args as JSON>"; the answer goes the usual way back to the page.
// The line "<label> page-state" prints what the page shows as one line on the
// standard output: "velmora-page <label> {selection, selectionType, focus,
// fields, cards, top, nodes}" (the selected text, the selection's kind:
// "None", "Caret" or "Range", which tells a range over a field whose text the
// selected text leaves out; the focused element, the values of its text
// fields, the number of note cards, the first card's note id and the number
// of elements). The line "<label> where <CSS selector>" prints "velmora-where
// <label> <x> <y>": the centre of the first element it finds, as shares of
// the page's width and height ("none" when there is none). The line "memory"
// prints "velmora-memory heap=<bytes> windows=<n>": the bytes malloc holds for
// the program and its windows.
#include <string>

namespace velmora::shell::gtk {

class GtkShell;

// Main thread, before the loop runs.
void start_test_control(GtkShell& shell, const std::string& fifo);

}  // namespace velmora::shell::gtk
