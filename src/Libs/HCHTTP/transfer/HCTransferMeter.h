#pragma once
// HCTransferMeter: what a request has moved, and the buffers it moves it in. It counts the bytes read
// and sent in this run and the counts last reported as progress, learns the platform's send buffer
// (the first count of bytes sent, which the server has not seen yet), holds back reading while too
// many body bytes wait for the main thread, and keeps a few spare read buffers for reuse.
//
// Threads. The totals, the back-pressure counters and the spare buffers may be touched from any
// thread (atomic, or under the meter's own lock); the progress steps and the run's reset run on the
// request's thread (the progress steps under the process-wide progress lock when the request ends).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/field_lock.h"

class HCTransferMeter {
 public:
  // Past this many body bytes waiting for the main thread, reading stops until all but
  // kResumeAwaitingMain of them were taken.
  static constexpr size_t kMaxAwaitingMain = 1024 * 1024;
  static constexpr size_t kResumeAwaitingMain = 256 * 1024;
  static constexpr size_t kMaxSpareBuffers = 3;

  uint64_t bytesRead() const { return bytesRead_.load(); }
  uint64_t bytesSent() const { return bytesSent_.load(); }
  // The platform's send buffer as learnt from the first upload step; 0 before.
  uint64_t uploadBufferSize() const { return uploadBufferSize_; }

  // A run starts: nothing read yet. Answers whether progress was reported for bytes sent in the
  // run before (the caller takes it back); the sent count itself stays until the stream reports.
  bool startRun();
  void addRead(uint64_t n) { bytesRead_ += n; }
  void setRead(uint64_t n) { bytesRead_ = n; }
  // The stream's count of bytes written; answers how many more than last time (0 when none).
  uint64_t takeSent(uint64_t written);
  // The step before the last count: what was sent becomes what was last reported.
  void markSentReported() { lastSent_ = bytesSent_.load(); }

  // One upload progress step for a body of `length` bytes. `takenBack`: the send buffer just learnt
  // (its bytes were counted as sent and are not); `amount`: the progress to report, none when there
  // is nothing to report. Accurate progress reports the bytes since the last step; coarse progress
  // reports 1 each time.
  struct UploadStep {
    uint64_t takenBack = 0;
    std::optional<long long> amount;
  };
  UploadStep uploadStep(uint64_t length, bool accurate);
  // One download progress step with `partial` bytes already on disk from before: the amount to
  // report (none when nothing changed) and in `read` the bytes had so far.
  std::optional<long long> downloadStep(uint64_t partial, bool accurate, uint64_t* read);
  // Whether a coarse step (1) has been reported.
  bool reportedCoarse() const { return reportedCoarse_; }

  // Back-pressure. Bytes handed to the main thread; whether reading must wait for it now (it then
  // counts as paused); the main thread took `n`: answers whether a paused read should resume.
  void handedToMain(size_t n) { awaitingMain_ += n; }
  bool mustWaitForMain();
  bool mainTook(size_t n);
  bool pausedForMain() const { return pausedForMain_.load(); }

  // Spare read buffers: an empty one (reused when there is one), and one given back after use.
  std::string takeBuffer();
  // A spare at its full length (its capacity), old bytes included, for a caller that writes over it:
  // a string grown from empty or short clears its new room first, and a full one needs no such pass.
  std::string takeBufferToOverwrite();
  void giveBack(std::string buffer);
  // Lets go of the spare buffers now: on the thread that read into them, once the reading is over,
  // rather than wherever the request is let go of last.
  void dropSpares();

 private:
  std::atomic<uint64_t> bytesRead_{0};
  std::atomic<uint64_t> bytesSent_{0};
  uint64_t lastRead_ = 0;
  uint64_t lastSent_ = 0;
  uint64_t uploadBufferSize_ = 0;
  bool reportedCoarse_ = false;
  std::atomic<size_t> awaitingMain_{0};
  std::atomic<bool> pausedForMain_{false};
  base::FieldLock buffersMu_;
  // Under buffersMu_: the first spareCount_ hold spares. A fixed array, so keeping a spare never
  // allocates.
  std::array<std::string, kMaxSpareBuffers> buffers_;
  size_t spareCount_ = 0;
};
