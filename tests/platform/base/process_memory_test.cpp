#include "platform/base/process_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
}  // namespace base
