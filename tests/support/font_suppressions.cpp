// Linked into the test programs that use the font libraries. What the
// sanitizer builds must not count against our code:
// - fontconfig loses a few bytes while it parses its configuration files,
//   once per process;
// - Pango matches fonts on a helper thread and hands the result over with
//   GLib's futex-based locks, which ThreadSanitizer cannot see in the
//   uninstrumented libraries.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpangoft2-1.0.so\nrace:libfontconfig.so\n";
}
