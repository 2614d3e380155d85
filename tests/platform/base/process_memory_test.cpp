#include "platform/base/process_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace base {
namespace {

TEST(ProcessMemory, LargeBlocksAreAlignedCountedAndKeptForTheNextTaker) {
  const size_t before = largeBlockBytesInUse();
  void* block = takeLargeBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockBytes, 0u);
  std::memset(block, 0x5A, kLargeBlockBytes);  // every byte of it is there to write
  EXPECT_EQ(largeBlockBytesInUse(), before + kLargeBlockBytes);

  giveBackLargeBlock(block);
  EXPECT_EQ(largeBlockBytesInUse(), before);
  // The next taker gets the kept block as it was left, not a new mapping.
  void* again = takeLargeBlock();
  EXPECT_EQ(again, block);
  EXPECT_EQ(static_cast<unsigned char*>(again)[kLargeBlockBytes - 1], 0x5A);
  giveBackLargeBlock(again);
  giveBackLargeBlock(nullptr);
  EXPECT_EQ(largeBlockBytesInUse(), before);
}

TEST(ProcessMemory, PiecesAreCountedReusedAndRunOutAtTheirBound) {
  const size_t before = pieceBytesInUse();
  void* piece = takePiece();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % kPieceBytes, 0u);
  std::memset(piece, 0x5A, kPieceBytes);
  EXPECT_EQ(pieceBytesInUse(), before + kPieceBytes);
  giveBackPiece(piece);
  EXPECT_EQ(pieceBytesInUse(), before);
  void* again = takePiece();
  EXPECT_EQ(again, piece);
  EXPECT_EQ(static_cast<unsigned char*>(again)[kPieceBytes - 1], 0x5A);

  // Taken until none is left: at most the bound, each a different one, and none of them a large
  // block's worth of accounting.
  std::vector<void*> taken{again};
  while (void* next = takePiece()) {
    taken.push_back(next);
    ASSERT_LE(taken.size(), kPieceBlocks * (kLargeBlockBytes / kPieceBytes));
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
  EXPECT_EQ(takePiece(), nullptr);
  for (void* p : taken) giveBackPiece(p);
  giveBackPiece(nullptr);
  EXPECT_EQ(pieceBytesInUse(), before);
  void* last = takePiece();
  EXPECT_NE(last, nullptr);
  giveBackPiece(last);
}

}  // namespace
}  // namespace base
