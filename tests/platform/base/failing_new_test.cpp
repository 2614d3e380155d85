// The test allocator that fails on demand (tests/support/failing_new.h) fails every form of operator
// new a reader may reach, so a test that counts on a failure measures the same in every build.
#include "tests/support/failing_new.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace {

struct alignas(64) Wide {
  char bytes[64];
};

TEST(FailingAllocations, EveryFormOfNewFails) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto throws = [](auto allocate) {
    testsupport::FailingAllocations failing(32);
    try {
      allocate();
    } catch (const std::bad_alloc&) {
      return true;
    }
    return false;
  };
  EXPECT_TRUE(throws([] { ::operator delete(::operator new(4096)); })) << "new";
  EXPECT_TRUE(throws([] { delete[] new char[4096]; })) << "new[]";
  EXPECT_TRUE(throws([] { (void)std::make_unique<char[]>(4096); })) << "make_unique of an array";
  EXPECT_TRUE(throws([] { delete new Wide; })) << "over-aligned new";
  EXPECT_TRUE(throws([] { delete[] new Wide[4]; })) << "over-aligned new[]";
  EXPECT_TRUE(throws([] { std::vector<char>(4096); })) << "a container's allocator";
  testsupport::FailingAllocations failing(32);
  EXPECT_EQ(::operator new(4096, std::nothrow), nullptr) << "nothrow new";
  EXPECT_EQ(::operator new[](4096, std::nothrow), nullptr) << "nothrow new[]";
  EXPECT_EQ(::operator new(4096, std::align_val_t(64), std::nothrow), nullptr) << "nothrow aligned new";
  EXPECT_EQ(::operator new[](4096, std::align_val_t(64), std::nothrow), nullptr) << "nothrow aligned new[]";
}

}  // namespace
