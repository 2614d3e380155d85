// A parse whose memory runs out ends with its error, the process going on (the mutable form: the
// read-only one builds in blocks of its own that this stand-in does not fail, and shares the
// failure's path). The program's own
// operator new stands in for a process at its memory limit: while armed, an allocation that would
// take the bytes allocated since beyond the cap fails, and one freed makes room again, as under a
// cap on the address space (which the sanitised build cannot run under).

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/base/collections.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<int64_t> inUse{0};
int64_t cap = 0;

void* allocate(size_t size) {
  if (armed.load(std::memory_order_relaxed) && inUse.load() + static_cast<int64_t>(size) > cap) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (armed.load(std::memory_order_relaxed)) inUse += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}

void release(void* p) {
  if (!p) return;
  if (armed.load(std::memory_order_relaxed)) inUse -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

// Allocations on the test's thread fail past `bytes` more than now.
class MemoryCap {
 public:
  explicit MemoryCap(int64_t bytes) {
    inUse = 0;
    cap = bytes;
    armed = true;
  }
  ~MemoryCap() { armed = false; }
};

// Ten one-member arrays around an empty object, many times over: the shape that builds the most
// containers for its text.
std::string nestedArrays(size_t size) {
  const std::string one = "[[[[[[[[[[{}]]]]]]]]]]";
  std::string text = "[";
  while (text.size() < size) text += one + ",";
  text.back() = ']';
  return text;
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}

TEST(JSONDecoderOutOfMemoryTest, AFailedAllocationIsTheParsesError) {
  const std::string text = nestedArrays(1 << 20);
  base::Value result;
  base::ErrorPtr error;
  bool threw = false;
  {
    MemoryCap limit(4 << 20);
    try {
      result = JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(text, 0, &error);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  }
  EXPECT_FALSE(threw);
  EXPECT_TRUE(result.isNil());
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("Internal error"), std::string::npos)
      << error->localizedDescription();
  // The parse goes on as before once memory is there again.
  EXPECT_TRUE(JSONCodecDeserializing::mutableObjectFromJSONString(text).isArray());
}
