/*
 * Keeps a request's body in memory or in a file and carries it from writing to sending. On the
 * caller's side, prepare and append either grow the optional in-memory string or write through an
 * open FILE. build then closes that file, turns a write error kept by noteWriteFailure into the
 * returned error, compresses when asked and stores the length that goes out. openStream hands over
 * the stream, preferring a compressed file or buffer when one exists. The path and in-memory body
 * sit under mu_ and the length is atomic; the other members are used without a lock.
 */
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/net/errors.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCInputStream.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

// Does what abandon does, so a source dropped without removeFile still closes its stream and write
// file and lets go of its file token.
HCRequestBodySource::~HCRequestBodySource() {
  abandon();
}

std::string HCRequestBodySource::data() const {
  std::lock_guard lock(mu_);
  // An unset body reads as empty, the same as one set to an empty string.
  return data_.value_or(std::string());
}
void HCRequestBodySource::setData(std::string data) {
  std::lock_guard lock(mu_);
  data_ = std::move(data);
}
bool HCRequestBodySource::hasData() const {
  std::lock_guard lock(mu_);
  return data_ && !data_->empty();
}
std::string HCRequestBodySource::filePath() const {
  std::lock_guard lock(mu_);
  return filePath_;
}
void HCRequestBodySource::setFilePath(std::string path) {
  std::lock_guard lock(mu_);
  filePath_ = std::move(path);
}

void HCRequestBodySource::copyTo(HCRequestBodySource& other) const {
  {
    // scoped_lock takes both locks without deadlock, even when two sources copy into each other at
    // once.
    std::scoped_lock both(mu_, other.mu_);
    other.data_ = data_;
    other.filePath_ = filePath_;
  }
  // Sharing the token keeps the made file alive for the copy; it goes only when the last holder
  // lets go.
  other.fileOwner_ = fileOwner_;
  other.length_ = length_.load();
}

// ---- Writing

void HCRequestBodySource::prepare(bool toFile) {
  if (!toFile) {
    std::lock_guard lock(mu_);
    // Emplaced only when unset, so appends after setData add to that body instead of starting
    // over.
    if (!data_) data_.emplace();
    return;
  }
  // A temporary file is made only when no path is set yet; madeFile_ marks it as the source's own.
  if (filePath().empty()) {
    std::string path = hchttp::detail::temporaryPath();
    setFilePath(path);
    fileOwner_ = hchttp::detail::removeFileWhenReleased(std::move(path));
    madeFile_ = true;
  }
  // The file is opened once: after a failed open, writeFailed_ stops further tries, writeFile_
  // stays null, every later append is skipped, and build reports the kept errno.
  if (!writeFile_ && !writeFailed_) {
    writeFile_ = hchttp::detail::openPrivateFile(filePath(), false);
    if (!writeFile_) noteWriteFailure(errno);
  }
}

void HCRequestBodySource::append(std::string_view bytes, bool toFile) {
  prepare(toFile);
  // prepare runs before this check, so appending nothing still readies the file or the empty body.
  if (bytes.empty()) return;
  if (toFile) {
    // A short write keeps errno, but later appends still go on; the failure comes out at build.
    if (writeFile_ && std::fwrite(bytes.data(), 1, bytes.size(), writeFile_) != bytes.size())
      noteWriteFailure(errno);
  } else {
    std::lock_guard lock(mu_);
    data_->append(bytes);
  }
}

void HCRequestBodySource::noteWriteFailure(int sysErrno) {
  writeFailed_ = true;
  writeErrno_ = sysErrno;
}

// ---- Building and sending

base::ErrorPtr HCRequestBodySource::build(bool compress) {
  std::string bodyFile = filePath();
  // Without a file the body is in memory, and length_ is what goes out: its plain size, or the
  // size of the gzip output kept in compressed_.
  if (bodyFile.empty()) {
    if (!compress) {
      length_ = data().size();
      return nullptr;
    }
    base::ErrorPtr e;
    auto compressed = HCDataCompressor::compressData(data(), &e);
    if (!compressed) return e;
    compressed_ = std::move(*compressed);
    length_ = compressed_.size();
    return nullptr;
  }
  if (writeFile_) {
    bool ok = !writeFailed_ && std::fflush(writeFile_) == 0;
    // A failure kept from earlier wins over the flush's errno; fclose's own error counts only when
    // nothing failed before, and the file is closed either way.
    int e = writeFailed_ ? writeErrno_ : errno;
    if (std::fclose(writeFile_) != 0 && ok) {
      ok = false;
      e = errno;
    }
    writeFile_ = nullptr;
    if (!ok) noteWriteFailure(e);
  }
  if (writeFailed_) {
    // A body file that lost bytes is never sent as if it were whole.
    return hchttp::makeError(HCFileManagementError,
                             base::format("Failed to write to file at path '%@'", bodyFile),
                             net::posixError(writeErrno_));
  }
  std::string sizedPath = bodyFile;
  if (compress) {
    // The compressed file is made once; a later build reuses it without compressing again.
    if (compressedFilePath_.empty()) {
      compressedFilePath_ = hchttp::detail::temporaryPath();
      base::ErrorPtr e;
      if (!HCDataCompressor::compressDataFromFile(bodyFile, compressedFilePath_, &e)) return e;
    }
    sizedPath = compressedFilePath_;
  }
  // The file measured is the one that is sent, compressed or not.
  auto attrs = base::files::attributes(sizedPath);
  if (!attrs) {
    return hchttp::makeError(HCFileManagementError,
                             base::format("Failed to get attributes for file at path '%@'", sizedPath),
                             attrs.error());
  }
  length_ = attrs->size;
  return nullptr;
}

std::shared_ptr<HCInputStream> HCRequestBodySource::openStream(
    bool fromFile, bool compress, const std::shared_ptr<HCHTTPRequest>& request) {
  std::string bodyFile = filePath();
  std::shared_ptr<HCInputStream> stream;
  if (fromFile && !bodyFile.empty() && base::files::exists(bodyFile)) {
    // The compressed file is chosen whenever it exists, whatever `compress` says.
    bool useCompressed = !compressedFilePath_.empty() && base::files::exists(compressedFilePath_);
    stream =
        HCInputStream::inputStreamWithFileAtPath(useCompressed ? compressedFilePath_ : bodyFile, request);
  } else if (std::string inMemory = data(); !inMemory.empty()) {
    // In memory, compressed_ is used only when compression is asked for and build made it.
    bool useCompressed = compress && !compressed_.empty();
    stream = HCInputStream::inputStreamWithData(useCompressed ? compressed_ : std::move(inMemory), request);
  }
  // Kept so closeStream and abandon can close it; with no body, stream_ and the result are null.
  stream_ = stream;
  return stream;
}

bool HCRequestBodySource::canSendAgainFromStart(bool fromFile) const {
  // An empty body, or one not streamed from its file, can always go again; a file must still
  // exist.
  if (!fromFile || length() == 0) return true;
  std::string bodyFile = filePath();
  return bodyFile.empty() || base::files::exists(bodyFile);
}

void HCRequestBodySource::closeStream() {
  if (!stream_) return;
  stream_->close();
  stream_.reset();
}

void HCRequestBodySource::dropForRedirect() {
  {
    std::lock_guard lock(mu_);
    // Only the in-memory body and its compressed copy go; the file path and the files stay.
    data_.reset();
  }
  compressed_.clear();
  length_ = 0;
}

// ---- Temporary files

base::ErrorPtr HCRequestBodySource::removeFile() {
  std::string path = filePath();
  base::ErrorPtr error = hchttp::detail::removeTemporaryFile(path);
  // The path is forgotten and the token dropped even when removal fails.
  setFilePath("");
  fileOwner_.reset();
  return error;
}

base::ErrorPtr HCRequestBodySource::removeCompressedFile() {
  return hchttp::detail::removeTemporaryFile(compressedFilePath_);
}

void HCRequestBodySource::closeWriteFile() {
  // fclose's result is not looked at here; only build turns write errors into an error.
  if (writeFile_) std::fclose(writeFile_);
  writeFile_ = nullptr;
}

void HCRequestBodySource::abandon() {
  if (stream_) stream_->close();
  stream_.reset();
  closeWriteFile();
  fileOwner_.reset();
  hchttp::detail::discardTemporaryFile(compressedFilePath_);
}
