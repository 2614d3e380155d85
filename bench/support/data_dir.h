#pragma once
// Where the shared benchmark inputs are: $LW_DATA_DIR when set, else the first "shared/data" found
// walking up from the source tree the benchmark was built from, then from the executable's own
// folder. A checkout may be the main one, a worktree a level deeper or a fresh clone beside the
// shared folder, so no fixed relative path fits them all.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace lwbench {

inline std::string findDataDir(const char* sourceDir) {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("LW_DATA_DIR"); env && *env) return env;
  std::error_code ec;
  fs::path starts[] = {fs::path(sourceDir ? sourceDir : ""),
                       fs::read_symlink("/proc/self/exe", ec).parent_path()};
  for (fs::path p : starts) {
    if (p.empty()) continue;
    p = fs::weakly_canonical(p, ec);
    for (;;) {
      fs::path candidate = p / "shared" / "data";
      if (fs::is_directory(candidate, ec)) return candidate.string();
      if (!p.has_parent_path() || p.parent_path() == p) break;
      p = p.parent_path();
    }
  }
  return {};
}

}  // namespace lwbench
