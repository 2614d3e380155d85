#pragma once
// HCRequestTemporaryFiles: the files a request makes for itself (the download file, the inflated
// download, the upload body file and its compressed copy) removed at the end of a run or after a
// failure, and a failed removal or file write turned into the request's failure.
//
// Threads. The request's thread, with the request's cancelledLock held. A removal answers whether
// the file is gone (or was never there); a failure is reported through the request, once.

#include "platform/base/error.h"

class HCHTTPRequest;

class HCRequestTemporaryFiles {
 public:
  HCRequestTemporaryFiles() = delete;

  static bool removeTemporaryDownloadFile(HCHTTPRequest& r);
  static bool removeTemporaryUncompressedDownloadFile(HCHTTPRequest& r);
  static bool removeTemporaryUploadFile(HCHTTPRequest& r);
  static bool removeTemporaryCompressedUploadFile(HCHTTPRequest& r);

  // Fails the request with a removal error, if any (answers whether it did).
  static bool failedOnRemoval(HCHTTPRequest& r, const base::ErrorPtr& error);

  // Fails the request with a file error, if any (answers whether it did).
  static bool failedOnFile(HCHTTPRequest& r, const base::ErrorPtr& error);

  // After a failure (time-out, cancel, any error): the request's temporary files go, except a
  // resumable download's partial file.
  static void removeTemporaryFilesAfterFailure(HCHTTPRequest& r);
};
