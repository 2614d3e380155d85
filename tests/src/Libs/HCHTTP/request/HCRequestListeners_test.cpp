// The request's listeners on their own: which listener hears which report (a queue object that is a
// progress delegate hears all of them, a side's progress delegate its side, a block only its kind, a
// listener that is gone nobody), the data listeners, and what a copy takes.

#include "src/Libs/HCHTTP/request/HCRequestListeners.h"

#include <gtest/gtest.h>

namespace {

using Blocks = HCRequestListeners::Blocks;
using Side = HCRequestListeners::Side;

// Has no progress interface, so set as the queue it hears none of the four reports.
struct PlainQueue : HCHTTPRequestDelegate {};
// Has both interfaces, so set as the queue it hears progress and size on both sides.
struct ProgressQueue : HCHTTPRequestDelegate, HCProgressDelegate {};
// Answers the onData selector, which PlainQueue does not; hearsData tells the two apart.
struct DataDelegate : HCHTTPRequestDelegate {
  void onData(const HCHTTPRequestPtr&, const std::string&) {}
};

// Each case sets one listener on a fresh object, then asks all four questions. A row of the table
// lists which ones must answer true.
TEST(HCRequestListeners, WhoHearsWhichReportTable) {
  struct Heard {
    bool upProgress, downProgress, upSize, downSize;
  };
  struct Case {
    const char* name;
    // Setters push the listener into keep to hold it alive through the checks. The "gone" case
    // keeps nothing, so its queue dies when the lambda returns, and nobody hears.
    std::function<void(HCRequestListeners&, std::vector<std::shared_ptr<void>>&)> set;
    Heard heard;
  };
  const Case cases[] = {
      {"nobody", [](auto&, auto&) {}, {false, false, false, false}},
      {"a queue object that is no progress delegate",
       [](auto& l, auto& keep) {
         // Kept so that the "hears nothing" result comes from its missing progress interface, not
         // from its being destroyed.
         auto q = std::make_shared<PlainQueue>();
         keep.push_back(q);
         l.setQueue(q);
       },
       {false, false, false, false}},
      {"a queue object that is a progress delegate",
       [](auto& l, auto& keep) {
         // The same object as in the "gone" case below, but kept. The two cases differ only in
         // whether the queue is still alive.
         auto q = std::make_shared<ProgressQueue>();
         keep.push_back(q);
         l.setQueue(q);
       },
       {true, true, true, true}},
      {"a queue object that is gone",
       [](auto& l, auto&) { l.setQueue(std::make_shared<ProgressQueue>()); },
       {false, false, false, false}},
      {"the upload progress delegate",
       [](auto& l, auto& keep) {
         // Gives the upload side both progress and size, and leaves the download side silent.
         auto d = std::make_shared<HCProgressDelegate>();
         keep.push_back(d);
         l.setUploadProgressDelegate(d);
       },
       {true, false, true, false}},
      {"the download progress delegate",
       [](auto& l, auto& keep) {
         auto d = std::make_shared<HCProgressDelegate>();
         keep.push_back(d);
         l.setDownloadProgressDelegate(d);
       },
       {false, true, false, true}},
      {"the bytes-sent block",
       [](auto& l, auto&) { l.setBlock(&Blocks::bytesSent, {[](long long, unsigned long long) {}}); },
       {true, false, false, false}},
      {"the bytes-received block",
       [](auto& l, auto&) { l.setBlock(&Blocks::bytesReceived, {[](long long, unsigned long long) {}}); },
       {false, true, false, false}},
      {"the upload size block",
       [](auto& l, auto&) { l.setBlock(&Blocks::uploadSizeIncremented, {[](long long) {}}); },
       {false, false, true, false}},
      {"the download size block",
       [](auto& l, auto&) { l.setBlock(&Blocks::downloadSizeIncremented, {[](long long) {}}); },
       {false, false, false, true}},
  };
  // A new lock and listener set per case, so no case's setting carries into the next.
  for (const auto& c : cases) {
    // Declared before the listeners, which are built from it, so it outlives them.
    base::RecursiveLock lock;
    HCRequestListeners listeners(lock);
    // Declared after the listeners, so the kept objects are destroyed before the listeners.
    std::vector<std::shared_ptr<void>> keep;
    c.set(listeners, keep);
    EXPECT_EQ(listeners.hearsProgress(Side::Upload), c.heard.upProgress) << c.name;
    EXPECT_EQ(listeners.hearsProgress(Side::Download), c.heard.downProgress) << c.name;
    EXPECT_EQ(listeners.hearsSize(Side::Upload), c.heard.upSize) << c.name;
    EXPECT_EQ(listeners.hearsSize(Side::Download), c.heard.downSize) << c.name;
  }
}

TEST(HCRequestListeners, DataGoesToADelegateThatAnswersOrToTheBlock) {
  // Wraps DataDelegate::onData; hearsData asks whether the current delegate answers this selector.
  const HCSelector<const std::string&> onData(&DataDelegate::onData);
  base::RecursiveLock lock;
  HCRequestListeners listeners(lock);
  EXPECT_FALSE(listeners.hearsData(onData));
  auto plain = std::make_shared<PlainQueue>();
  listeners.setDelegate(plain);
  EXPECT_FALSE(listeners.hearsData(onData)) << "a delegate that does not answer the selector";
  // An empty selector is never answered, even by a delegate.
  EXPECT_FALSE(listeners.hearsData({})) << "no selector";
  auto answering = std::make_shared<DataDelegate>();
  listeners.setDelegate(answering);
  EXPECT_TRUE(listeners.hearsData(onData));
  // Drops the last owner; the expectation shows the listeners hold no ownership of the delegate.
  answering.reset();
  EXPECT_FALSE(listeners.hearsData(onData)) << "the delegate is gone";
  // With a data block set, data is heard whatever the delegate does.
  listeners.setBlock(&Blocks::dataReceived, {[](const std::string&) {}});
  EXPECT_TRUE(listeners.hearsData(onData));
}

// copyDelegatesTo carries the delegate and both progress delegates, but not the queue or any
// block. clearDelegates empties all four slots and leaves blocks alone.
TEST(HCRequestListeners, ACopyTakesTheDelegatesButNotTheQueueOrTheBlocks) {
  // Each listener set gets its own lock.
  base::RecursiveLock lock, otherLock;
  HCRequestListeners listeners(lock), copy(otherLock);
  auto delegate = std::make_shared<PlainQueue>();
  auto queue = std::make_shared<ProgressQueue>();
  auto up = std::make_shared<HCProgressDelegate>();
  auto down = std::make_shared<HCProgressDelegate>();
  listeners.setDelegate(delegate);
  listeners.setQueue(queue);
  listeners.setUploadProgressDelegate(up);
  listeners.setDownloadProgressDelegate(down);
  // A block on the source, to show that copying does not carry it over.
  listeners.setBlock(&Blocks::completion, {[] {}});
  listeners.copyDelegatesTo(copy);
  EXPECT_EQ(copy.delegate(), delegate);
  EXPECT_EQ(copy.uploadProgressDelegate(), up);
  EXPECT_EQ(copy.downloadProgressDelegate(), down);
  // The queue stays behind even though the source has one.
  EXPECT_FALSE(copy.queue());
  EXPECT_FALSE(copy.hasBlock(&Blocks::completion));

  // Clears the delegate, the queue and both progress delegates in one call.
  listeners.clearDelegates();
  EXPECT_FALSE(listeners.delegate() || listeners.queue() || listeners.uploadProgressDelegate() ||
               listeners.downloadProgressDelegate());
  EXPECT_TRUE(listeners.hasBlock(&Blocks::completion)) << "the blocks go on their own";
}

}  // namespace
