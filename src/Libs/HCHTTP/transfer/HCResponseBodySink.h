#pragma once
// HCResponseBodySink: where the body of a request's reply goes. In memory (the raw bytes, still
// compressed for a gzip reply), or into a download file: a temporary file beside nothing, written as
// the bytes come (appended to a partial file when a download resumes), put in place at the
// destination at the end (renamed, or copied across file systems first; inflated into place for a
// gzip reply). A reply inflated on the fly goes through the sink's inflater, which holds the
// compressed bytes not yet inflated and is bounded (in memory) by the request's inflation limit;
// its inflated bytes go to a file of their own when the body goes to a file.
//
// Ownership. A request holds one sink by value. The sink owns its open files, the decompressor, the
// held compressed bytes and the temporary paths it chose; abandon() (from the request's end) removes
// what it made.
//
// Threads. The transfer members (writing, inflating, closing, placing) run on the request's thread
// with the request's cancelledLock held. The paths, the data in memory, the partial size and the
// discard flag are read by other threads (the caller, the main thread's listeners, the download
// cache) and have their own lock or are atomic.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/field_lock.h"
#include "src/Libs/HCHTTP/transfer/HCBodyEntity.h"
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"

class HCResponseBodySink {
 public:
  HCResponseBodySink() = default;
  ~HCResponseBodySink();
  HCResponseBodySink(const HCResponseBodySink&) = delete;
  HCResponseBodySink& operator=(const HCResponseBodySink&) = delete;

  // ---- Paths (any thread) ----
  // Empty destination: the body stays in memory.
  std::string destinationPath() const;
  void setDestinationPath(std::string path);
  bool toFile() const { return !destinationPath().empty(); }
  // The download file bytes are written to before they are put in place; empty: one is chosen on
  // the first write.
  std::string temporaryPath() const;
  void setTemporaryPath(std::string path);

  // ---- In memory (any thread) ----
  std::string data() const;
  void setData(std::string data);
  // `expectedSize`: the whole body's announced length (0: unknown). A growth reserves it, up to
  // kMaxReserve and to kReservePerByteHeld times the bytes held, so a body is not grown by doubling,
  // copied and freed on the way, and a length the bytes do not back reserves no more than they do.
  void appendData(std::string_view bytes, uint64_t expectedSize = 0);
  // The same for a buffer the caller is done with: the first bytes of a body take the buffer itself
  // (no copy) when it holds no more room than the body needs; `bytes` is then left empty.
  void appendData(std::string&& bytes, uint64_t expectedSize);
  static constexpr uint64_t kMaxReserve = uint64_t{32} << 20;
  static constexpr uint64_t kReservePerByteHeld = 16;
  void clearData();

  // ---- Resuming (any thread) ----
  // The size of the partial download file a resumed request continues.
  uint64_t partialSize() const { return partialSize_.load(); }
  void setPartialSize(uint64_t size) { partialSize_ = size; }
  // The reply's body is not the resource (a 416 for a download already whole): nothing is kept.
  bool discards() const { return discard_.load(); }
  void setDiscards(bool discard) { discard_ = discard; }
  // The request's "Range" (and "If-Range") ask for the rest of the partial file (request's thread).
  bool askedForTheRest() const { return askedForTheRest_; }
  void setAskedForTheRest(bool asked) { askedForTheRest_ = asked; }

  // ---- The download file (request's thread) ----
  bool downloadOpen() const { return download_ != nullptr; }
  // Writes to the download file, opening it on the first write: appending to the partial file when
  // `resume` (the bytes continue the entity the file holds), else emptied first, the bytes being
  // `entity`'s. A record beside the file goes before it is emptied and, with `record` (a download
  // that may resume), the entity's is written before its first byte (see HCBodyEntity), so a file
  // left by a crash never stands beside another entity's record. The error is code 8 with the
  // path and the system's reason.
  base::ErrorPtr writeDownload(std::string_view bytes, bool resume, const HCBodyEntity& entity = {},
                               bool record = false);
  // What the download file holds (its coding "" for none): the entity of the reply that began it, or
  // the one a partial file's record names (setDownloadEntity, when a request finds it on disk).
  const HCBodyEntity& downloadEntity() const { return downloadEntity_; }
  void setDownloadEntity(HCBodyEntity entity) { downloadEntity_ = std::move(entity); }
  // Whether the download file may stay for a later request to continue: its bytes have no content
  // coding (the rest of a coded stream inflated on the fly could not be told from a new one) and their
  // entity names a validator its rest can be asked with (one that names none is started over).
  bool partialKeepable() const { return downloadEntity_.coding.empty() && downloadEntity_.resumable(); }
  // The one rule of what may take the destination's place: the body of the reply this run received,
  // when that reply is the one the request ends with (`endsTheRequest`: not a redirection followed
  // or a challenge answered), written to the download file in this run (before closeFiles), or a
  // partial file a 416 confirms (discards). A reply without a body of its own (a 304, a HEAD) never
  // puts a partial or an older file in its place.
  bool hasBodyForDestination(bool endsTheRequest) const {
    return endsTheRequest && (download_ != nullptr || discards());
  }
  // Writes inflated bytes to the inflation file (opened on the first write).
  base::ErrorPtr writeInflated(std::string_view bytes);
  // Flushes and closes both files; the first failure is answered.
  base::ErrorPtr closeFiles();
  // Removes the download file (the path is forgotten either way) or the inflation file.
  base::ErrorPtr removeTemporaryFile();
  base::ErrorPtr removeInflatedFile();
  // Puts the inflation file in place at the destination (a failure removes it); a body that
  // inflated to nothing is an empty file.
  base::ErrorPtr moveInflatedIntoPlace();
  // Puts the download file in place at the destination. On failure the file is removed unless
  // `keepOnFailure` (a resumable download asks for it again); the path is forgotten unless kept.
  base::ErrorPtr moveDownloadIntoPlace(bool keepOnFailure);
  // Inflates the finished gzip download at `temporary` beside `destination` with `inflate`, then
  // renames it over the destination: a failure leaves the old file. Any thread.
  static base::ErrorPtr inflateIntoDestination(
      const std::string& temporary, const std::string& destination,
      const std::function<base::ErrorPtr(const std::string&, const std::string&)>& inflate);
  // The request is gone: files close, the inflation file and (unless `keepPartial` and the file is
  // keepable) the download file the sink chose go.
  void abandon(bool keepPartial);

  // ---- Inflating on the fly (request's thread) ----
  bool inflating() const { return decompressor_ != nullptr; }
  // Starts inflating; `maxInflatedSize` bounds the output (0: none), and with `boundByInput` so do
  // the compressed bytes taken so far (HCDataDecompressor::setBoundByInput).
  void startInflating(uint64_t maxInflatedSize, bool boundByInput);
  // Whether the inflater reached the end of its gzip stream.
  bool inflatedStreamEnded() const { return decompressor_ && decompressor_->streamEnded(); }
  void stopInflating() { decompressor_.reset(); }
  // Holds compressed bytes to inflate; they are inflated slice by slice.
  void holdCompressed(std::string bytes);
  bool inflationPending() const { return heldPos_ < held_.size(); }
  // Inflates the next slice of the held bytes into `out` (at most `maxOut` bytes). Negative (with
  // `error`) on failure.
  long inflateSlice(size_t maxOut, std::string& out, base::ErrorPtr* error);
  // Lets go of the held bytes, answering their buffer for reuse.
  std::string dropHeld();

 private:
  mutable base::FieldLock mu_;
  std::string destinationPath_, temporaryPath_;  // under mu_
  std::string data_;                             // under mu_
  std::atomic<uint64_t> partialSize_{0};
  std::atomic<bool> discard_{false};
  bool askedForTheRest_ = false;

  std::string inflatedPath_;
  // The download file path the sink chose itself (a path the caller set is the caller's).
  std::string createdTemporaryPath_;
  HCBodyEntity downloadEntity_;
  std::FILE* download_ = nullptr;
  std::FILE* inflated_ = nullptr;
  std::unique_ptr<HCDataDecompressor> decompressor_;
  std::string held_;
  size_t heldPos_ = 0;
};
