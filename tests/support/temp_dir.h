#pragma once
// testsupport::TempDir: a fresh private folder for one test, removed with everything in it when the
// object goes. The one way tests get a scratch folder (tests run in parallel, so never a fixed name).
//
//   testsupport::TempDir dir("lw-cache-test");
//   std::string file = dir / "a.txt";        // "<$TMPDIR or /tmp>/lw-cache-test-XXXXXX/a.txt"
//
// A folder that cannot be made fails the test at once (the constructor aborts with the reason).

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "lw-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder's path as text.
  const std::string& str() const { return text_; }
  operator const std::filesystem::path&() const { return path_; }  // NOLINT: implicit on purpose
  // A path inside the folder (nothing is made).
  std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
  std::string text_;
};

// A small file system of its own (tmpfs: the tests run as root) mounted at `at` for one test and
// detached when the object goes; where a full disk is the case under test.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& at, const char* size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  // Empty when mounted, else why not.
  std::string error() const;

 private:
  std::filesystem::path path_;
  int error_ = 0;
};

}  // namespace testsupport
