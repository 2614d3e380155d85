#pragma once
// What the fuzz targets share. check(): a broken property stops the run like a crash, so libFuzzer
// keeps the input that broke it.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// A fresh folder for a target's files, in memory (/dev/shm) where there is one: a target that
// writes and syncs files on every run would otherwise spend its time waiting for the disk.
inline std::string scratchFolder(const char* name) {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  std::string folder = base + name + "-XXXXXX";
  check(::mkdtemp(folder.data()) != nullptr);
  return folder;
}

}  // namespace fuzz
