#pragma once
// Where the benchmark inputs are: $LW_DATA_DIR when set, else the project's own bench/data folder of
// the source tree the benchmark was built from (the inputs travel with the project, compressed).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lwbench {

inline std::string findDataDir(const char* sourceDir) {
  if (const char* env = std::getenv("LW_DATA_DIR"); env && *env) return env;
  return (std::filesystem::path(sourceDir ? sourceDir : ".") / "bench" / "data").string();
}

}  // namespace lwbench
