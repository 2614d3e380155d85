#include "src/Libs/HCHTTP/transfer/HCTransferMeter.h"

bool HCTransferMeter::startRun() {
  bytesRead_ = 0;
  lastRead_ = 0;
  bool sentBefore = lastSent_ > 0;
  lastSent_ = 0;
  return sentBefore;
}

uint64_t HCTransferMeter::takeSent(uint64_t written) {
  lastSent_ = bytesSent_.load();
  bytesSent_ = written;
  return written > lastSent_ ? written - lastSent_ : 0;
}

HCTransferMeter::UploadStep HCTransferMeter::uploadStep(uint64_t length, bool accurate) {
  UploadStep step;
  uint64_t sent = bytesSent_;
  if (uploadBufferSize_ == 0 && sent != length) {
    // The first count is what the platform took into its send buffer, not what the server has.
    uploadBufferSize_ = sent;
    step.takenBack = sent;
  }
  if (accurate) {
    if (sent != length && lastSent_ == 0) return step;
    long long amount = static_cast<long long>(sent) - static_cast<long long>(lastSent_);
    if (amount != 0) step.amount = amount;
  } else {
    step.amount = 1;
    reportedCoarse_ = true;
  }
  return step;
}

std::optional<long long> HCTransferMeter::downloadStep(uint64_t partial, bool accurate, uint64_t* read) {
  uint64_t had = bytesRead_ + partial;
  if (read) *read = had;
  long long amount = 1;
  if (accurate) {
    amount = static_cast<long long>(had) - static_cast<long long>(lastRead_);
    if (amount == 0) return std::nullopt;
  } else {
    reportedCoarse_ = true;
  }
  lastRead_ = had;
  return amount;
}

bool HCTransferMeter::mustWaitForMain() {
  if (awaitingMain_.load() < kMaxAwaitingMain) return false;
  pausedForMain_ = true;
  if (awaitingMain_.load() >= kMaxAwaitingMain) return true;
  // The main thread caught up meanwhile (its resume, if it sent one, finds nothing to do).
  pausedForMain_ = false;
  return false;
}

bool HCTransferMeter::mainTook(size_t n) {
  if ((awaitingMain_ -= n) >= kResumeAwaitingMain) return false;
  return pausedForMain_.exchange(false);
}

std::string HCTransferMeter::takeBuffer() {
  std::string buffer = takeBufferToOverwrite();
  buffer.clear();
  return buffer;
}

std::string HCTransferMeter::takeBufferToOverwrite() {
  std::lock_guard lock(buffersMu_);
  if (spareCount_ == 0) return {};
  return std::move(buffers_[--spareCount_]);
}

void HCTransferMeter::dropSpares() {
  // Freed when it goes, on this thread and outside the lock.
  std::array<std::string, kMaxSpareBuffers> spares;
  {
    std::lock_guard lock(buffersMu_);
    spares.swap(buffers_);
    spareCount_ = 0;
  }
}

void HCTransferMeter::giveBack(std::string buffer) {
  // A few are enough to cover the reads in flight; the rest are let go of.
  if (buffer.capacity() == 0) return;
  {
    std::lock_guard lock(buffersMu_);
    if (spareCount_ == kMaxSpareBuffers) return;
  }
  // Kept at its full length, so the reader that writes over it next never grows it first (which
  // clears the new room): that pass is made here, outside the lock and mostly on the main thread
  // that took the bytes, instead of on the network thread, whose reading it would hold up.
  buffer.resize(buffer.capacity());
  std::lock_guard lock(buffersMu_);
  if (spareCount_ < kMaxSpareBuffers) buffers_[spareCount_++] = std::move(buffer);
}
