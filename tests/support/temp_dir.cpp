#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace testsupport
