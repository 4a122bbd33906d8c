// Linked into the test programs that use the font libraries. What the
// sanitizer builds must not count against our code:
// - fontconfig loses a few bytes while it parses its configuration files:
//   once per process as it starts, and again each time a test has it read
//   its configuration anew. Only these two calls are named: a fontconfig
//   object our own code makes and forgets stays reported;
// - Pango matches fonts on a helper thread and hands the result over with
//   GLib's futex-based locks, which ThreadSanitizer cannot see in the
//   uninstrumented libraries. When such a thread frees the PDF writer's font
//   map, only libglib and our own frames are on the stacks, and no rule here
//   may name those: the writer tells the sanitizer build of that hand-over.
// cairo and the font libraries have no frame pointers: only slow unwinding on
// malloc takes a leak's stack up to the library call that tests/support/lsan.supp
// or this file names. It slows these programs down, so only they have it.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:^FcInitLoadConfigAndFonts$\nleak:^FcInitReinitialize$\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpangoft2-1.0.so\nrace:libfontconfig.so\n";
}
