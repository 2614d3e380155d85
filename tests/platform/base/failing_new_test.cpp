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

// Where an allocation's block goes, so that an optimising build cannot leave out a new and its delete.
void* volatile gKept = nullptr;

template <class T>
void keepAndDelete(T* p, bool array) {
  gKept = p;
  if (array) {
    delete[] static_cast<T*>(gKept);
  } else {
    delete static_cast<T*>(gKept);
  }
}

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
  EXPECT_TRUE(throws([] {
    gKept = ::operator new(4096);
    ::operator delete(gKept);
  })) << "new";
  EXPECT_TRUE(throws([] { keepAndDelete(new char[4096], true); })) << "new[]";
  EXPECT_TRUE(throws([] { gKept = std::make_unique<char[]>(4096).get(); })) << "make_unique of an array";
  EXPECT_TRUE(throws([] { keepAndDelete(new Wide, false); })) << "over-aligned new";
  EXPECT_TRUE(throws([] { keepAndDelete(new Wide[4], true); })) << "over-aligned new[]";
  EXPECT_TRUE(throws([] { gKept = std::vector<char>(4096).data(); })) << "a container's allocator";
  testsupport::FailingAllocations failing(32);
  EXPECT_EQ(::operator new(4096, std::nothrow), nullptr) << "nothrow new";
  EXPECT_EQ(::operator new[](4096, std::nothrow), nullptr) << "nothrow new[]";
  EXPECT_EQ(::operator new(4096, std::align_val_t(64), std::nothrow), nullptr) << "nothrow aligned new";
  EXPECT_EQ(::operator new[](4096, std::align_val_t(64), std::nothrow), nullptr) << "nothrow aligned new[]";
}

// Memory that ran out stays out: from the first block that fails, every block fails, however small,
// until the scope ends; blocks below the size are had before that failure.
TEST(FailingAllocations, EverythingFailsAfterTheFirstFailureWhenAsked) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto fails = [](std::size_t size) {
    try {
      gKept = ::operator new(size);
    } catch (const std::bad_alloc&) {
      return true;
    }
    ::operator delete(gKept);
    return false;
  };
  {
    testsupport::FailingAllocations failing(4096, testsupport::FailingAllocations::Then::Everything);
    EXPECT_FALSE(fails(16)) << "before the first failure";
    EXPECT_TRUE(fails(4096));
    EXPECT_TRUE(fails(1)) << "after it";
    EXPECT_EQ(::operator new(1, std::nothrow), nullptr) << "nothrow new after it";
  }
  EXPECT_FALSE(fails(4096)) << "once the scope ended";
  testsupport::FailingAllocations failing(4096);
  EXPECT_TRUE(fails(4096));
  EXPECT_FALSE(fails(16)) << "the same size only, by default";
}

}  // namespace

namespace {
// Once memory ran out, a block of no bytes is refused too: it is a block all the same.
TEST(FailingAllocations, AnEmptyBlockFailsOnceEverythingFails) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  void* full;
  void* empty;
  {
    testsupport::FailingAllocations failing(4096, testsupport::FailingAllocations::Then::Everything);
    full = ::operator new(4096, std::nothrow);
    empty = ::operator new(0, std::nothrow);
  }
  gKept = empty;
  ::operator delete(gKept);
  EXPECT_EQ(full, nullptr);
  EXPECT_EQ(empty, nullptr) << "a block of no bytes was had after the failure";
}
}  // namespace
