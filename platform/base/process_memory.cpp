#include "platform/base/process_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

bool settleProcessMemory() {
  // Fixed thresholds also switch the allocator's own adjusting of them off.
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold)) == 1;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold)) == 1;
  return mapped && trimmed;
}

void adviseMappedBlock(void* block, size_t bytes) noexcept {
  if (bytes < kMapThreshold) return;
  // The whole mapping from its first page, not only its 2 MB-aligned middle: advice on a part
  // would split the mapping in two, and the allocator could no longer remap it in one piece to
  // grow it.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace base

// Referenced by name from the link of every program (platform/base/CMakeLists.txt), so the settings
// hold from before main() on, in every program, not only in those that call settleProcessMemory().
extern "C" {
extern const bool lw_process_memory_settled;
const bool lw_process_memory_settled = base::settleProcessMemory();
}
