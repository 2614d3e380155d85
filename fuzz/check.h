#pragma once
// What the fuzz targets share. check(): a broken property stops the run like a crash, so libFuzzer
// keeps the input that broke it.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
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

// Removes the folders "<name>-PID-XXXXXX" under `base` that no run holds (a run that crashed or was
// killed, where no exit handler ran). A run holds its folder locked (flock) for as long as it lives,
// which every process sees whatever its PID namespace, where a process id tells nothing.
inline void removeStaleScratchFolders(const std::string& base, const std::string& name) {
  const std::string prefix = name + "-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.rfind(prefix, 0) != 0) continue;
    std::string_view rest = std::string_view(entry).substr(prefix.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() - dash - 1 != 6) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code removeError;
      std::filesystem::remove_all(it->path(), removeError);
    }
    ::close(fd);
  }
}

// Locks a new scratch folder for the life of the process (the descriptor stays open until exit).
// False when a sweep took it for a leftover before the lock (then it is gone, and another is made).
inline bool holdScratchFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  check(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
  struct stat st;
  check(::fstat(fd, &st) == 0);
  if (st.st_nlink > 0) return true;
  ::close(fd);
  return false;
}

}  // namespace detail

// A fresh folder for a target's files, in memory (/dev/shm) where there is one: a target that
// writes and syncs files on every run would otherwise spend its time waiting for the disk. Named
// "<name>-PID-XXXXXX" and locked while the run lives; it goes when the process exits, and those of
// runs that crashed (no longer locked) go when the next run makes its own.
inline std::string scratchFolder(const char* name) {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  detail::removeStaleScratchFolders(base, name);
  std::string folder;
  do {
    folder = base + name + "-" + std::to_string(::getpid()) + "-XXXXXX";
    check(::mkdtemp(folder.data()) != nullptr);
  } while (!detail::holdScratchFolder(folder));
  if (detail::scratchFolders().empty()) std::atexit(detail::removeScratchFolders);
  detail::scratchFolders().push_back(folder);
  return folder;
}

}  // namespace fuzz
