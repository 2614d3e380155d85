#pragma once
// The fuzz targets' assertion: a broken property stops the run like a crash, so libFuzzer keeps
// the input that broke it.

#include <cstdlib>

namespace fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz
