// fontconfig loses a few bytes while it parses its configuration files, once
// per process; LeakSanitizer reads this list in the sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
