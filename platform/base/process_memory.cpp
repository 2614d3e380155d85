#include "platform/base/process_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Its poisoning macros do nothing in a build without AddressSanitizer.
#include <sanitizer/asan_interface.h>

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

namespace {

struct KeptLargeBlocks {
  std::mutex mu;
  std::vector<void*> blocks;  // reserved to kKeptLargeBlocks, so giving back never allocates
  KeptLargeBlocks() { blocks.reserve(kKeptLargeBlocks); }
};

// Never destroyed: blocks may be given back while the process exits.
KeptLargeBlocks& keptLargeBlocks() {
  static KeptLargeBlocks& kept = *new KeptLargeBlocks;
  return kept;
}

std::atomic<size_t> gLargeBlocksInUse{0};

void* mapLargeBlock() noexcept {
  // Twice the size, then the unaligned ends cut off: an aligned block is one the kernel can back
  // with a single 2 MB page.
  const size_t mapped = 2 * kLargeBlockBytes;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(p);
  char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargeBlockBytes - 1) &
                                        ~(uintptr_t{kLargeBlockBytes} - 1));
  if (block > start) ::munmap(start, static_cast<size_t>(block - start));
  char* end = block + kLargeBlockBytes;
  if (end < start + mapped) ::munmap(end, static_cast<size_t>(start + mapped - end));
  ::madvise(block, kLargeBlockBytes, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void* takeLargeBlock() noexcept {
  void* block = nullptr;
  {
    KeptLargeBlocks& kept = keptLargeBlocks();
    std::lock_guard lock(kept.mu);
    if (!kept.blocks.empty()) {
      block = kept.blocks.back();
      kept.blocks.pop_back();
    }
  }
  if (!block) block = mapLargeBlock();
  if (!block) return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(block, kLargeBlockBytes);
  gLargeBlocksInUse.fetch_add(kLargeBlockBytes, std::memory_order_relaxed);
  return block;
}

void giveBackLargeBlock(void* block) noexcept {
  if (!block) return;
  gLargeBlocksInUse.fetch_sub(kLargeBlockBytes, std::memory_order_relaxed);
  {
    KeptLargeBlocks& kept = keptLargeBlocks();
    std::lock_guard lock(kept.mu);
    if (kept.blocks.size() < kKeptLargeBlocks) {
      // Poisoned between its users under AddressSanitizer, so a read of a tree that is gone is
      // caught as it would be in the heap.
      ASAN_POISON_MEMORY_REGION(block, kLargeBlockBytes);
      kept.blocks.push_back(block);
      return;
    }
  }
  ::munmap(block, kLargeBlockBytes);
}

size_t largeBlockBytesInUse() noexcept {
  return gLargeBlocksInUse.load(std::memory_order_relaxed);
}

namespace {

constexpr size_t kPiecesPerBlock = kLargeBlockBytes / kPieceBytes;

struct Pieces {
  std::mutex mu;
  size_t blocks = 0;  // cut into pieces so far
  size_t freeCount = 0;
  void* free[kPieceBlocks * kPiecesPerBlock];  // a stack: the last piece given back goes first
};

// Never destroyed: pieces may be given back while the process exits.
Pieces& pieces() {
  static Pieces& kept = *new Pieces;
  return kept;
}

std::atomic<size_t> gPiecesInUse{0};

}  // namespace

void* takePiece() noexcept {
  void* piece = nullptr;
  {
    Pieces& p = pieces();
    std::lock_guard lock(p.mu);
    if (p.freeCount == 0 && p.blocks < kPieceBlocks) {
      char* block = static_cast<char*>(mapLargeBlock());
      if (!block) return nullptr;
      ++p.blocks;
      // Stacked from the end, so the block is used from its start.
      for (size_t i = kPiecesPerBlock; i-- > 0;) p.free[p.freeCount++] = block + i * kPieceBytes;
      ASAN_POISON_MEMORY_REGION(block, kLargeBlockBytes);
    }
    if (p.freeCount == 0) return nullptr;
    piece = p.free[--p.freeCount];
  }
  ASAN_UNPOISON_MEMORY_REGION(piece, kPieceBytes);
  gPiecesInUse.fetch_add(kPieceBytes, std::memory_order_relaxed);
  return piece;
}

void giveBackPiece(void* piece) noexcept {
  if (!piece) return;
  gPiecesInUse.fetch_sub(kPieceBytes, std::memory_order_relaxed);
  ASAN_POISON_MEMORY_REGION(piece, kPieceBytes);
  Pieces& p = pieces();
  std::lock_guard lock(p.mu);
  p.free[p.freeCount++] = piece;
}

size_t pieceBytesInUse() noexcept {
  return gPiecesInUse.load(std::memory_order_relaxed);
}

}  // namespace base

// Referenced by name from the link of every program (platform/base/CMakeLists.txt), so the settings
// hold from before main() on, in every program, not only in those that call settleProcessMemory().
extern "C" {
extern const bool lw_process_memory_settled;
const bool lw_process_memory_settled = base::settleProcessMemory();
}
