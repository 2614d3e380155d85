#pragma once
// fontconfig and pango keep their font caches for the life of the process (the text engine's font map
// is never torn down), which LeakSanitizer reports at exit. Include this in exactly one file of a test
// executable that draws or measures text.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\nleak:libharfbuzz.so\n";
}
