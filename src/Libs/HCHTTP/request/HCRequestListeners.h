#pragma once
// HCRequestListeners: who hears a request. It holds the delegate, the queue object and the upload
// and download progress delegates (all weakly: a listener that is gone is skipped), and the blocks
// (strongly, let go of on the main thread, where they were made). It answers whether anyone would
// hear a report before the request hands one to the main thread.
//
// Threads: any. The delegates are read and written under the request's cancelledLock (given at
// construction), the blocks under a lock of their own; a block is copied out under it, so a listener
// may replace it from another thread while the request calls the one it has.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/field_lock.h"
#include "platform/base/thread.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCRequestListeners {
 public:
  using BasicBlock = std::function<void()>;
  using HeadersBlock = std::function<void(const HCHeaderMap&)>;
  // `size` is negative when progress is taken back (a run starting again after bytes were sent).
  using ProgressBlock = std::function<void(long long size, unsigned long long total)>;
  using SizeBlock = std::function<void(long long size)>;
  using DataBlock = std::function<void(const std::string& data)>;
  struct Blocks {
    BasicBlock started, completion, failure, authenticationNeeded, proxyAuthenticationNeeded, redirected;
    HeadersBlock headersReceived;
    ProgressBlock bytesReceived, bytesSent;
    SizeBlock downloadSizeIncremented, uploadSizeIncremented;
    DataBlock dataReceived;
  };

  explicit HCRequestListeners(base::RecursiveLock& delegatesLock) : delegatesLock_(delegatesLock) {}
  ~HCRequestListeners() { releaseBlocksOnMainThread(); }

  std::shared_ptr<HCHTTPRequestDelegate> delegate() const;
  void setDelegate(std::weak_ptr<HCHTTPRequestDelegate> delegate);
  std::shared_ptr<HCHTTPRequestDelegate> queue() const;
  void setQueue(std::weak_ptr<HCHTTPRequestDelegate> queue);
  std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const;
  void setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> d);
  std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const;
  void setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> d);
  // The delegate and the progress delegates (not the queue object) into a copy of the request.
  void copyDelegatesTo(HCRequestListeners& other) const;
  // Forgets the delegates and the queue object.
  void clearDelegates();

  // One block, copied under the lock; whether it is set.
  template <class F>
  F block(F Blocks::*member) const {
    std::lock_guard lock(blocksMu_);
    return blocks_.*member;
  }
  template <class F>
  bool hasBlock(F Blocks::*member) const {
    std::lock_guard lock(blocksMu_);
    return static_cast<bool>(blocks_.*member);
  }
  template <class F>
  void setBlock(F Blocks::*member, F block) {
    std::lock_guard lock(blocksMu_);
    blocks_.*member = std::move(block);
  }
  // Takes every block out and lets go of them on the main thread (nothing is queued when none is set).
  void releaseBlocksOnMainThread();

  // Whether anyone would hear a report of the upload (or download) side: progress (bytes sent or
  // received) or a size increment. A queue object that is a progress delegate hears all of them, the
  // side's progress delegate its side's, a block only its own kind.
  enum class Side { Upload, Download };
  bool hearsProgress(Side side) const;
  bool hearsSize(Side side) const;
  // Whether the body's bytes go to a listener (a delegate that answers `selector`, or the data block)
  // instead of into the response.
  bool hearsData(const HCSelector<const std::string&>& selector) const;

  // The queue object as a progress delegate; none when it is not one.
  static HCProgressDelegate* asProgress(const std::shared_ptr<HCHTTPRequestDelegate>& queue);

 private:
  bool queueHearsProgress() const;

  base::RecursiveLock& delegatesLock_;
  std::weak_ptr<HCHTTPRequestDelegate> delegate_;
  std::weak_ptr<HCHTTPRequestDelegate> queue_;
  std::weak_ptr<HCProgressDelegate> uploadProgressDelegate_;
  std::weak_ptr<HCProgressDelegate> downloadProgressDelegate_;
  mutable base::FieldLock blocksMu_;
  Blocks blocks_;
};
