// lw_pac_eval: runs a proxy auto-configuration script for one URL and prints what it answers.
//   lw_pac_eval <script file> <url> <host>
// Exit status 0 with the answer on standard output, 1 when the script cannot be run. The PAC
// engine (libpacparser) runs in this separate process so that the caller can bound its time:
// a script that loops or hangs is killed, not waited for.

#include <pacparser.h>

#include <cstdio>

// The engine keeps its memory until the process ends; a sanitized build must not call that a leak.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {
int quiet(const char*, va_list) {
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  pacparser_set_error_printer(quiet);
  if (!pacparser_init()) return 1;
  if (!pacparser_parse_pac_file(argv[1])) return 1;
  const char* answer = pacparser_find_proxy(argv[2], argv[3]);
  if (!answer) return 1;
  std::fputs(answer, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
