#pragma once
// What the fuzz targets share. check(): a broken property stops the run like a crash, so libFuzzer
// keeps the input that broke it.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

namespace detail {

inline std::vector<std::string>& scratchFolders() {
  static std::vector<std::string> folders;
  return folders;
}

inline void removeScratchFolders() {
  std::error_code ec;
  for (const std::string& folder : scratchFolders()) std::filesystem::remove_all(folder, ec);
}

// Removes the folders "<name>-PID-XXXXXX" under `base` whose process is gone (a run that crashed or
// was killed, where no exit handler ran).
inline void removeStaleScratchFolders(const std::string& base, const std::string& name) {
  const std::string prefix = name + "-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.rfind(prefix, 0) != 0) continue;
    std::string_view rest = std::string_view(entry).substr(prefix.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() - dash - 1 != 6) continue;
    long pid = 0;
    for (char c : rest.substr(0, dash)) pid = c >= '0' && c <= '9' ? pid * 10 + (c - '0') : -1;
    struct stat st;
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

}  // namespace detail

// A fresh folder for a target's files, in memory (/dev/shm) where there is one: a target that
// writes and syncs files on every run would otherwise spend its time waiting for the disk. Named
// "<name>-PID-XXXXXX"; it goes when the process exits, and those of runs that crashed go when the
// next run makes its own.
inline std::string scratchFolder(const char* name) {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  detail::removeStaleScratchFolders(base, name);
  std::string folder = base + name + "-" + std::to_string(::getpid()) + "-XXXXXX";
  check(::mkdtemp(folder.data()) != nullptr);
  if (detail::scratchFolders().empty()) std::atexit(detail::removeScratchFolders);
  detail::scratchFolders().push_back(folder);
  return folder;
}

}  // namespace fuzz
