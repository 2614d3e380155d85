// lw_pac_eval: runs a proxy auto-configuration script for one URL and prints what it answers.
//   lw_pac_eval <script file> <url> <host>
// Exit status 0 with the answer on standard output, 1 when the script cannot be run. The PAC
// engine (libpacparser) runs in this separate process so that the caller can bound its time:
// a script that loops or hangs is killed, not waited for. Its memory is bounded here: the process's
// address space may grow by 64 MB plus 64 times the script's size, past which the engine's allocations
// fail and the script fails with them (the helper is built without a sanitizer, whose allocator would
// not run under such a cap).

#include <pacparser.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {
int quiet(const char*, va_list) {
  return 0;
}

// Caps the address space at what the process holds now plus the script's allowance.
bool capMemory(const char* script) {
  struct stat info {};
  if (::stat(script, &info) != 0) return false;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return false;
  const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20) +
                     64 * static_cast<rlim_t>(info.st_size);
  const rlimit limit{cap, cap};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (!capMemory(argv[1])) return 1;
  pacparser_set_error_printer(quiet);
  if (!pacparser_init()) return 1;
  if (!pacparser_parse_pac_file(argv[1])) return 1;
  const char* answer = pacparser_find_proxy(argv[2], argv[3]);
  if (!answer) return 1;
  std::fputs(answer, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
