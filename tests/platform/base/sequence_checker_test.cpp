#include "platform/base/sequence_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"

// The checks exist only where NDEBUG is off (the test and ThreadSanitizer builds); a build without them
// (a release build with tests, as the benchmarks use) registers none of these tests.
#if LW_DCHECK_IS_ON()

namespace base {
namespace {

// What a class whose header says "Main thread only" does at its entry points.
int mainThreadOnlyEntry() {
  LW_DCHECK_MAIN_THREAD();
  return 1;
}

// An object bound to the sequence that made it.
class BoundObject {
 public:
  int use() {
    LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    return ++uses_;
  }
  void detach() { LW_DETACH_FROM_SEQUENCE(sequence_); }

 private:
  int uses_ = 0;
  LW_SEQUENCE_CHECKER(sequence_);
};

void onWorker(const std::function<void()>& fn) {
  std::thread(fn).join();
}

class SequenceCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child process runs the test again from the start, so no thread of the parent is copied.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(SequenceCheckerTest, MainThreadEntryPassesOnTheMainThreadAndAbortsOnAWorkerNamingWhereAndWho) {
  ASSERT_TRUE(RunLoop::isMainThread());
  EXPECT_EQ(mainThreadOnlyEntry(), 1);
  // File, line, function, the main thread's id and the caller's (with its name).
  EXPECT_DEATH(onWorker([] {
                 Thread::setCurrentName("checked.worker");
                 mainThreadOnlyEntry();
               }),
               "Thread check failed at .*sequence_checker_test\\.cpp:[0-9]+ in int "
               ".*mainThreadOnlyEntry\\(\\): expected the main thread \\(thread [0-9]+\\), called on thread "
               "[0-9]+ \"checked\\.worker\"");
}

TEST_F(SequenceCheckerTest, AnObjectIsBoundToTheThreadThatMadeIt) {
  BoundObject here;
  EXPECT_EQ(here.use(), 1);
  EXPECT_DEATH(onWorker([&] { here.use(); }), "expected the thread the object is bound to");

  // Made on a worker, used there: fine; used here afterwards: not.
  std::unique_ptr<BoundObject> there;
  onWorker([&] {
    there = std::make_unique<BoundObject>();
    there->use();
  });
  EXPECT_DEATH(there->use(), "BoundObject::use\\(\\): expected the thread the object is bound to");
}

TEST_F(SequenceCheckerTest, DetachingHandsTheObjectToTheNextSequenceThatUsesIt) {
  BoundObject object;
  object.use();
  object.detach();
  int used = 0;
  onWorker([&] { used = object.use(); });
  EXPECT_EQ(used, 2);
  // The worker owns it now.
  EXPECT_DEATH(object.use(), "expected the thread the object is bound to");
}

TEST_F(SequenceCheckerTest, AnObjectMadeOnASerialQueueBelongsToTheQueueNotToOneWorker) {
  SerialQueue queue("checked.queue");
  std::unique_ptr<BoundObject> object;
  queue.sync([&] { object = std::make_unique<BoundObject>(); });
  // Later tasks of the queue may run on other workers; they are the same sequence.
  int used = 0;
  for (int i = 0; i < 3; ++i) queue.sync([&] { used = object->use(); });
  EXPECT_EQ(used, 3);
  EXPECT_DEATH(object->use(), "expected the serial queue the object is bound to");
  SerialQueue other("checked.other");
  EXPECT_DEATH(other.sync([&] { object->use(); }), "expected the serial queue the object is bound to");
}

}  // namespace
}  // namespace base

#endif  // LW_DCHECK_IS_ON()
