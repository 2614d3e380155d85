#pragma once
// HCRequestBodySource: the body a request sends. In memory, or in a file (the caller's, or a
// temporary one the source makes when the body is written piece by piece and streamed from disk);
// gzip-compressed before it is sent when the request asks for it (in memory, or into a temporary
// file of its own). It measures the body, opens the stream the message reads it from, and removes
// the temporary files it made.
//
// Ownership. A request holds one source. The source owns its write file, its compressed body and
// file, and the stream it opened; the temporary body file is shared with the request's copies (they
// send the same body) through a token: the file goes when the last holder lets go.
//
// Threads. The body is written on the caller's thread before the request starts; it is built, sent
// and removed on the request's thread with the request's cancelledLock held. The body in memory, the
// file path and the length may be read from any thread (own lock, atomic).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/field_lock.h"

class HCHTTPRequest;
class HCInputStream;

class HCRequestBodySource {
 public:
  HCRequestBodySource() = default;
  ~HCRequestBodySource();
  HCRequestBodySource(const HCRequestBodySource&) = delete;
  HCRequestBodySource& operator=(const HCRequestBodySource&) = delete;

  // ---- What is sent (any thread) ----
  std::string data() const;
  void setData(std::string data);
  bool hasData() const;  // a body in memory that is not empty
  std::string filePath() const;
  void setFilePath(std::string path);
  uint64_t length() const { return length_.load(); }
  // Copies what a copy of the request sends: the body, its file (sharing the made file) and length.
  void copyTo(HCRequestBodySource& other) const;

  // ---- Writing (caller's thread) ----
  // Readies the body for appending: a temporary file (made when no file is set) opened for writing
  // when `toFile`, else a body in memory.
  void prepare(bool toFile);
  void append(std::string_view bytes, bool toFile);
  // A failure to write or to read a part is kept and reported when the body is built.
  void noteWriteFailure(int sysErrno);

  // ---- Building and sending (request's thread) ----
  // Closes the write file, compresses the body when `compress`, and measures what goes out. A body
  // file that lost bytes, a compression failure or a file that cannot be measured is the error.
  base::ErrorPtr build(bool compress);
  // The stream the message reads the body from (the compressed one when made); none without a body.
  std::shared_ptr<HCInputStream> openStream(bool fromFile, bool compress,
                                            const std::shared_ptr<HCHTTPRequest>& request);
  void closeStream();
  // Whether the body can go out again from its first byte: one in memory always can, one streamed
  // from its file while the file is there.
  bool canSendAgainFromStart(bool fromFile) const;
  // The redirected request sends no body.
  void dropForRedirect();

  // ---- Temporary files ----
  bool madeFile() const { return madeFile_; }
  void setMadeFile(bool made) { madeFile_ = made; }
  // Removes the body file (the path is forgotten either way) and the compressed file.
  base::ErrorPtr removeFile();
  base::ErrorPtr removeCompressedFile();
  // The request is gone: files close, the compressed file goes, the made file's token is let go.
  void abandon();
  void closeWriteFile();

 private:
  mutable base::FieldLock mu_;
  std::optional<std::string> data_;  // under mu_
  std::string filePath_;             // under mu_
  std::atomic<uint64_t> length_{0};
  std::string compressed_;
  std::string compressedFilePath_;
  bool madeFile_ = false;
  // The body file the source made, shared with the request's copies.
  std::shared_ptr<const std::string> fileOwner_;
  std::FILE* writeFile_ = nullptr;
  bool writeFailed_ = false;
  int writeErrno_ = 0;
  std::shared_ptr<HCInputStream> stream_;
};
