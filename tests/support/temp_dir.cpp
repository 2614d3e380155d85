/*
 * Makes scratch folders and small tmpfs mounts for tests, each undone by its destructor. A TempDir
 * that cannot be made aborts at once, while SmallFileSystem keeps the mount's errno so the test
 * can report it.
 */
#include "tests/support/temp_dir.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/base/files.h"

namespace testsupport {

TempDir::TempDir(std::string_view prefix) {
  auto made = base::files::makeTemporaryDirectory(prefix);
  if (!made) {
    std::fprintf(stderr, "TempDir: %s\n", made.error()->localizedDescription().c_str());
    std::abort();
  }
  text_ = made.releaseValue();
  path_ = text_;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a folder a test already removed is no failure
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& at, const char* size) : path_(at) {
  std::error_code ec;
  std::filesystem::create_directory(at, ec);
  std::string options = std::string("size=") + size + ",mode=0700";
  // A failed create_directory is not checked here; it shows up as this mount's errno instead.
  if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) error_ = errno;
}

SmallFileSystem::~SmallFileSystem() {
  // A lazy detach still unmounts while files inside are open; a mount that failed is left alone.
  if (!error_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::string SmallFileSystem::error() const {
  return error_ ? std::strerror(error_) : "";
}

}  // namespace testsupport
