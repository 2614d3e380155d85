// The transfer meter on its own: the send buffer learnt from the first count, accurate and coarse
// progress steps, a run starting again, the back-pressure bounds and the spare buffers.

#include "src/Libs/HCHTTP/transfer/HCTransferMeter.h"

#include <gtest/gtest.h>

namespace {

TEST(HCTransferMeter, UploadStepsLearnTheSendBufferThenReportWhatWentOut) {
  HCTransferMeter m;
  EXPECT_EQ(m.takeSent(100), 100u);  // the platform's buffer took 100 of 1000
  auto first = m.uploadStep(1000, true);
  EXPECT_EQ(first.takenBack, 100u);
  EXPECT_FALSE(first.amount);  // nothing reported yet: nothing reached the server
  EXPECT_EQ(m.uploadBufferSize(), 100u);

  EXPECT_EQ(m.takeSent(400), 300u);
  auto second = m.uploadStep(1000, true);
  EXPECT_EQ(second.takenBack, 0u);
  EXPECT_EQ(second.amount, 300);
  EXPECT_EQ(m.takeSent(400), 0u);  // no more written: no step
  EXPECT_FALSE(m.uploadStep(1000, true).amount);

  // A body sent whole at once was never in a buffer of its own.
  HCTransferMeter whole;
  whole.takeSent(1000);
  auto step = whole.uploadStep(1000, true);
  EXPECT_EQ(step.takenBack, 0u);
  EXPECT_EQ(step.amount, 1000);
}

TEST(HCTransferMeter, CoarseStepsReportOneAndAreRemembered) {
  HCTransferMeter m;
  EXPECT_FALSE(m.reportedCoarse());
  m.takeSent(10);
  EXPECT_EQ(m.uploadStep(10, false).amount, 1);
  EXPECT_TRUE(m.reportedCoarse());

  HCTransferMeter d;
  uint64_t read = 0;
  d.addRead(5);
  EXPECT_EQ(d.downloadStep(20, false, &read), 1);
  EXPECT_EQ(read, 25u);
  EXPECT_TRUE(d.reportedCoarse());
}

TEST(HCTransferMeter, DownloadStepsCountThePartialFileAndANewRun) {
  HCTransferMeter m;
  uint64_t read = 0;
  m.addRead(10);
  EXPECT_EQ(m.downloadStep(90, true, &read), 100);  // 90 bytes were on disk from before
  EXPECT_FALSE(m.downloadStep(90, true, &read));    // nothing new
  m.addRead(5);
  EXPECT_EQ(m.downloadStep(90, true, &read), 5);
  EXPECT_EQ(read, 105u);

  // A new run forgets the bytes read and answers whether sent progress has to be taken back.
  EXPECT_FALSE(m.startRun());
  EXPECT_EQ(m.bytesRead(), 0u);
  m.takeSent(50);
  m.markSentReported();
  EXPECT_TRUE(m.startRun());
  EXPECT_FALSE(m.startRun());
  EXPECT_EQ(m.downloadStep(0, true, &read), std::nullopt);  // 0 read, 0 reported
}

TEST(HCTransferMeter, ReadingWaitsForTheMainThreadBetweenTheBounds) {
  HCTransferMeter m;
  m.handedToMain(HCTransferMeter::kMaxAwaitingMain - 1);
  EXPECT_FALSE(m.mustWaitForMain());
  EXPECT_FALSE(m.pausedForMain());
  m.handedToMain(1);
  EXPECT_TRUE(m.mustWaitForMain());
  EXPECT_TRUE(m.pausedForMain());
  // Taking bytes resumes only below the lower bound, and only once.
  EXPECT_FALSE(m.mainTook(HCTransferMeter::kMaxAwaitingMain - HCTransferMeter::kResumeAwaitingMain));
  EXPECT_TRUE(m.pausedForMain());
  EXPECT_TRUE(m.mainTook(1));
  EXPECT_FALSE(m.pausedForMain());
  EXPECT_FALSE(m.mainTook(1));  // not paused: nothing to resume
}

TEST(HCTransferMeter, KeepsAFewEmptySpareBuffers) {
  HCTransferMeter m;
  EXPECT_EQ(m.takeBuffer().capacity(), std::string().capacity());
  m.giveBack(std::string());  // nothing to keep
  EXPECT_EQ(m.takeBuffer().capacity(), std::string().capacity());
  for (int i = 0; i < 5; ++i) m.giveBack(std::string(1000, 'x'));
  int kept = 0;
  for (;;) {
    std::string b = m.takeBuffer();
    if (b.capacity() < 1000) break;
    EXPECT_TRUE(b.empty());
    ++kept;
  }
  EXPECT_EQ(kept, static_cast<int>(HCTransferMeter::kMaxSpareBuffers));
}

// A reader writes over a spare at its full length: growing it would first clear the new room, on
// the reading thread. A spare comes back at its capacity, however short the bytes it last held.
TEST(HCTransferMeter, ASpareToOverwriteHasItsFullLength) {
  HCTransferMeter m;
  std::string used(4096, 'x');
  used.resize(100);  // a body shorter than the buffer it was read into
  const size_t capacity = used.capacity();
  m.giveBack(std::move(used));
  std::string spare = m.takeBufferToOverwrite();
  EXPECT_GE(spare.size(), 4096u);
  EXPECT_EQ(spare.size(), capacity);
  EXPECT_TRUE(m.takeBufferToOverwrite().empty());  // none left
}

}  // namespace
