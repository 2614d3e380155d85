#include "platform/base/process_memory.h"

#include <malloc.h>

namespace base {

bool settleProcessMemory() {
  // Fixed thresholds also switch the allocator's own adjusting of them off.
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold)) == 1;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold)) == 1;
  return mapped && trimmed;
}

}  // namespace base

// Referenced by name from the link of every program (platform/base/CMakeLists.txt), so the settings
// hold from before main() on, in every program, not only in those that call settleProcessMemory().
extern "C" {
extern const bool lw_process_memory_settled;
const bool lw_process_memory_settled = base::settleProcessMemory();
}
