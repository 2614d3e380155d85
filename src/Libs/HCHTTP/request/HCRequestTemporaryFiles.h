#pragma once
// HCRequestTemporaryFiles: the files a request makes for itself (the download file and its inflated
// copy in the body sink, the upload body file and its compressed copy in the body source), removed at
// the end of a run or after a failure. It holds the two and the request's ways to fail; a removal that
// fails is handed to that (the request fails with it, reported once), and a write or close that fails
// drops the request's load first.
//
// Threads. The request's thread, with the request's cancelledLock held.

#include <functional>
#include <utility>

#include "platform/base/error.h"
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"
#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"

class HCRequestTemporaryFiles {
 public:
  using Failed = std::function<void(const base::ErrorPtr&)>;
  // `dropLoad` stops the request's transfer (its stream, body and files) before a write fails it.
  HCRequestTemporaryFiles(HCResponseBodySink& download, HCRequestBodySource& upload, Failed failed,
                          std::function<void()> dropLoad = {})
      : download_(download), upload_(upload), failed_(std::move(failed)), dropLoad_(std::move(dropLoad)) {}
  HCRequestTemporaryFiles(const HCRequestTemporaryFiles&) = delete;
  HCRequestTemporaryFiles& operator=(const HCRequestTemporaryFiles&) = delete;

  // The download file; answers whether it is gone (or was never there).
  bool removeDownloadFile() { return removed(download_.removeTemporaryFile()); }
  // The download file unless `keepPartial` (a resumable download keeps what it has: for the request's
  // next try (`anotherTry`), which knows its content coding, or for a later request when the file may
  // be continued by one, HCResponseBodySink::partialKeepable), then its inflated copy.
  void removeDownloadFiles(bool keepPartial, bool anotherTry = false) {
    if (!keepPartial || !(anotherTry || download_.partialKeepable())) removeDownloadFile();
    removed(download_.removeInflatedFile());
  }
  // The upload body file and its compressed copy.
  void removeUploadFiles() {
    removed(upload_.removeFile());
    removed(upload_.removeCompressedFile());
  }

  // A write to (or close of) the files that failed with `error`, if any: the load is dropped and the
  // request fails with it. Answers whether it did.
  bool failedOnFile(const base::ErrorPtr& error) {
    if (!error) return false;
    if (dropLoad_) dropLoad_();
    failed_(error);
    return true;
  }

  // After a failure (time-out, cancel, any error): the files close and go, except a resumable
  // download's partial file (`keepPartial`) and, while the request waits for credentials, the upload
  // file it will send again. A failure while removing them does not start another removal.
  void removeAfterFailure(bool keepPartial, bool awaitingCredentials);

 private:
  bool removed(const base::ErrorPtr& error) {
    if (error) failed_(error);
    return !error;
  }

  HCResponseBodySink& download_;
  HCRequestBodySource& upload_;
  Failed failed_;
  std::function<void()> dropLoad_;
  bool cleaningUp_ = false;
};
