#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/error_or.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/net/errors.h"
#include "platform/security/uuid.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

namespace {

// Puts the file at `from` in place of the one at `to` in one step: the old file stays whole until the
// new one replaces it (rename), also across file systems (copied beside the destination first). A
// failed copy leaves nothing beside the destination; `from` stays for the caller to remove.
base::ErrorOr<void> replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return net::posixError(errno);
  std::string beside = to + ".part-" + security::newUuidString();
  BASE_TRY(hchttp::detail::copyFilePrivately(from, beside));
  if (::rename(beside.c_str(), to.c_str()) != 0) {
    auto renameError = net::posixError(errno);
    (void)base::files::remove(beside);
    return renameError;
  }
  (void)hchttp::detail::removeFile(from);
  return {};
}

// Writes all of `data`; false with errno kept when the file took less.
bool writeAll(std::FILE* file, std::string_view data) {
  return data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
}

base::ErrorPtr fileError(const char* format, const std::string& path, int sysErrno) {
  return hchttp::makeError(HCFileManagementError, base::format(format, path), net::posixError(sysErrno));
}

base::ErrorPtr moveError(const std::string& from, const std::string& to, const base::ErrorPtr& reason) {
  return hchttp::makeError(HCFileManagementError,
                           base::format("Failed to move file from '%@' to '%@'", from, to), reason);
}

// Flushes and closes a file; a failure sets `error` (when not yet set).
void closeFile(std::FILE*& file, const std::string& path, base::ErrorPtr& error) {
  if (!file) return;
  bool ok = std::fflush(file) == 0;
  int e = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    e = errno;
  }
  file = nullptr;
  if (!ok && !error) error = fileError("Failed to write to file at path '%@'", path, e);
}

}  // namespace

HCResponseBodySink::~HCResponseBodySink() {
  if (download_) std::fclose(download_);
  if (inflated_) std::fclose(inflated_);
}

// ---- Paths and memory

std::string HCResponseBodySink::destinationPath() const {
  std::lock_guard lock(mu_);
  return destinationPath_;
}
void HCResponseBodySink::setDestinationPath(std::string path) {
  std::lock_guard lock(mu_);
  destinationPath_ = std::move(path);
}
std::string HCResponseBodySink::temporaryPath() const {
  std::lock_guard lock(mu_);
  return temporaryPath_;
}
void HCResponseBodySink::setTemporaryPath(std::string path) {
  std::lock_guard lock(mu_);
  temporaryPath_ = std::move(path);
}
std::string HCResponseBodySink::data() const {
  std::lock_guard lock(mu_);
  return data_;
}
void HCResponseBodySink::setData(std::string data) {
  std::lock_guard lock(mu_);
  data_ = std::move(data);
}
void HCResponseBodySink::appendData(std::string_view bytes, uint64_t expectedSize) {
  std::lock_guard lock(mu_);
  const size_t needed = data_.size() + bytes.size();
  // The announced length is the peer's claim: room is reserved on it only as far as bytes that came
  // back it (kReservePerByteHeld times them), so a head naming gigabytes over a few bytes reserves
  // next to nothing, and a real body still grows in a few steps.
  const uint64_t backed = std::min<uint64_t>(kMaxReserve, uint64_t{needed} * kReservePerByteHeld);
  if (needed > data_.capacity() && expectedSize > needed)
    data_.reserve(static_cast<size_t>(std::min(expectedSize, std::max<uint64_t>(backed, needed))));
  data_.append(bytes);
}

void HCResponseBodySink::appendData(std::string&& bytes, uint64_t expectedSize) {
  {
    std::lock_guard lock(mu_);
    const uint64_t wanted = std::max<uint64_t>(expectedSize, bytes.size());
    if (data_.empty() && !bytes.empty() && bytes.capacity() <= wanted + wanted / 2) {
      data_.swap(bytes);  // `bytes` gets the empty string back
      return;
    }
  }
  appendData(std::string_view(bytes), expectedSize);
}

void HCResponseBodySink::clearData() {
  std::lock_guard lock(mu_);
  data_.clear();
}

// ---- The download file

base::ErrorPtr HCResponseBodySink::writeDownload(std::string_view bytes, bool resume,
                                                 const HCBodyEntity& entity, bool record) {
  if (!download_) {
    std::string path = temporaryPath();
    if (path.empty()) {
      path = createdTemporaryPath_ = hchttp::detail::temporaryPath();
      setTemporaryPath(path);
    }
    if (!resume) {
      if (auto removed = HCBodyEntity::removeRecord(path); !removed)
        return hchttp::makeError(
            HCFileManagementError,
            base::format("Failed to remove file at path '%@'", HCBodyEntity::recordPath(path)),
            removed.error());
    }
    download_ = hchttp::detail::openPrivateFile(path, resume);
    if (!download_) return fileError("Failed to open file at path '%@'", path, errno);
    if (!resume) {
      downloadEntity_ = entity;
      if (record) {
        if (auto written = entity.writeRecord(path); !written)
          return hchttp::makeError(
              HCFileManagementError,
              base::format("Failed to write to file at path '%@'", HCBodyEntity::recordPath(path)),
              written.error());
      }
    }
  }
  if (!writeAll(download_, bytes))
    return fileError("Failed to write to file at path '%@'", temporaryPath(), errno);
  return nullptr;
}

base::ErrorPtr HCResponseBodySink::writeInflated(std::string_view bytes) {
  if (!inflated_) {
    if (inflatedPath_.empty()) inflatedPath_ = hchttp::detail::temporaryPath();
    inflated_ = hchttp::detail::openPrivateFile(inflatedPath_, false);
    if (!inflated_) return fileError("Failed to open file at path '%@'", inflatedPath_, errno);
  }
  if (!writeAll(inflated_, bytes))
    return fileError("Failed to write to file at path '%@'", inflatedPath_, errno);
  return nullptr;
}

base::ErrorPtr HCResponseBodySink::closeFiles() {
  base::ErrorPtr error;
  closeFile(download_, temporaryPath(), error);
  closeFile(inflated_, inflatedPath_, error);
  return error;
}

base::ErrorPtr HCResponseBodySink::removeTemporaryFile() {
  std::string path = temporaryPath();
  if (!path.empty()) (void)HCBodyEntity::removeRecord(path);
  base::ErrorPtr error = hchttp::detail::removeTemporaryFile(path);
  setTemporaryPath("");
  downloadEntity_ = {};
  return error;
}

base::ErrorPtr HCResponseBodySink::removeInflatedFile() {
  return hchttp::detail::removeTemporaryFile(inflatedPath_);
}

base::ErrorPtr HCResponseBodySink::moveInflatedIntoPlace() {
  base::ErrorPtr error;
  if (!inflated_ && inflatedPath_.empty()) {
    // Not a byte came out of the inflater: the body is empty, and so is its file.
    if ((error = writeInflated(""))) return error;
    closeFile(inflated_, inflatedPath_, error);
    if (error) return error;
  }
  std::string destination = destinationPath();
  if (auto moved = replaceFile(inflatedPath_, destination); !moved) {
    error = moveError(inflatedPath_, destination, moved.error());
    (void)base::files::remove(inflatedPath_);
  }
  inflatedPath_.clear();
  return error;
}

base::ErrorPtr HCResponseBodySink::moveDownloadIntoPlace(bool keepOnFailure) {
  std::string temporary = temporaryPath(), destination = destinationPath();
  base::ErrorPtr error;
  bool kept = false;
  if (auto moved = replaceFile(temporary, destination); !moved) {
    error = moveError(temporary, destination, moved.error());
    // A body that could not be put in place goes as a cut one would, unless it is kept to be asked
    // for again.
    kept = keepOnFailure;
    if (!kept) (void)hchttp::detail::removeFile(temporary);
  }
  if (!kept) {
    (void)HCBodyEntity::removeRecord(temporary);
    setTemporaryPath("");
  }
  return error;
}

base::ErrorPtr HCResponseBodySink::inflateIntoDestination(
    const std::string& temporary, const std::string& destination,
    const std::function<base::ErrorPtr(const std::string&, const std::string&)>& inflate) {
  // Inflated beside the destination, then renamed over it: a failure leaves the old file.
  std::string inflatedPath = destination + ".inflating-" + security::newUuidString();
  base::ErrorPtr error;
  try {
    error = inflate(temporary, inflatedPath);
    if (!error) {
      if (auto moved = replaceFile(inflatedPath, destination); !moved)
        error = moveError(inflatedPath, destination, moved.error());
    }
  } catch (...) {
    ::unlink(inflatedPath.c_str());  // out of memory, perhaps: nothing more is asked for
    throw;
  }
  if (error) (void)base::files::remove(inflatedPath);
  return error;
}

void HCResponseBodySink::abandon(bool keepPartial) {
  if (download_) std::fclose(download_);
  if (inflated_) std::fclose(inflated_);
  download_ = inflated_ = nullptr;
  hchttp::detail::discardTemporaryFile(inflatedPath_);
  if (!createdTemporaryPath_.empty() && temporaryPath() == createdTemporaryPath_ &&
      !(keepPartial && partialKeepable())) {
    (void)HCBodyEntity::removeRecord(createdTemporaryPath_);
    hchttp::detail::discardTemporaryFile(createdTemporaryPath_);
  }
}

// ---- Inflating on the fly

void HCResponseBodySink::startInflating(uint64_t maxInflatedSize, bool boundByInput) {
  decompressor_ = HCDataDecompressor::decompressor();
  if (maxInflatedSize > 0) decompressor_->setMaxInflatedSize(maxInflatedSize);
  decompressor_->setBoundByInput(boundByInput);
}

void HCResponseBodySink::holdCompressed(std::string bytes) {
  held_ = std::move(bytes);
  heldPos_ = 0;
}

long HCResponseBodySink::inflateSlice(size_t maxOut, std::string& out, base::ErrorPtr* error) {
  long taken =
      decompressor_->uncompressSlice(held_.data() + heldPos_, held_.size() - heldPos_, maxOut, out, error);
  if (taken > 0) heldPos_ += static_cast<size_t>(taken);
  return taken;
}

std::string HCResponseBodySink::dropHeld() {
  std::string buffer = std::move(held_);
  held_.clear();
  heldPos_ = 0;
  return buffer;
}
