#pragma once
// Figures of this process from /proc, for benchmarks that check that file descriptors and memory
// stay flat across a run.

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace lwbench {

inline int openFds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// A "<key> <n> kB" line of /proc/self/status; 0 when missing.
inline long statusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t keyLength = std::char_traits<char>::length(key);
  while (std::getline(status, line))
    if (line.compare(0, keyLength, key) == 0) return std::stol(line.substr(keyLength));
  return 0;
}
inline long rssKB() { return statusKB("VmRSS:"); }
inline long peakRssKB() { return statusKB("VmHWM:"); }
// Starts a new peak-RSS window (VmHWM falls back to the current RSS).
inline void resetPeakRss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace lwbench
