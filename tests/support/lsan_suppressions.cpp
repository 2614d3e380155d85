// Linked into every test executable (not part of lw_test_support, so it is never dropped by the
// linker): fontconfig, pango, cairo, glib and harfbuzz keep their font and text caches for the life
// of the process, which LeakSanitizer would report at exit.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libharfbuzz.so\n";
}
