#pragma once
// tools::RunFolder: the folder one run of a tool keeps its files in (the phone's sandbox and
// keychain, the hotspot world's package with its certificate and settings, which hold the
// signing keys), under the temporary folder as "lw-<tool>-run-XXXXXX", closed to others (0700).
//
// The folder goes when the run ends: the destructor removes it. A run that is killed leaves its
// folder behind, so the next run of the same tool removes every such folder whose run is over. A
// run marks its folder as in use with a lock on "run.lock" inside it, held for the run's life (the
// system drops it when the process dies however it dies); the folder gets its public name only
// once the lock is held, so a folder is never taken for stale while its run starts.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error_or.h"

namespace tools {

class RunFolder {
 public:
  // A new run folder for `tool` under `parent` (default: the temporary folder), after removing the
  // stale ones there. An error when it cannot be made.
  static base::ErrorOr<std::unique_ptr<RunFolder>> create(std::string_view tool,
                                                          const std::filesystem::path& parent = {});
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Removes the run folders of `tool` under `parent` whose run is over; answers how many. Only
  // real folders owned by this user with a lock file that nobody holds are removed.
  static size_t removeStale(std::string_view tool, const std::filesystem::path& parent);

 private:
  RunFolder(std::filesystem::path path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}

  std::filesystem::path path_;
  int lockFd_ = -1;
};

}  // namespace tools
