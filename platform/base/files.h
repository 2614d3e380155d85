#pragma once
// Files and folders: existence, folders with intermediates, removal, moving, copying, whole-file
// reads, atomic writes, listings with sizes and dates, and the platform's path-string rules.
//
// Functions that can fail return an ErrorOr whose error is in the POSIX domain with the errno value
// as its code. All functions may be called from any thread; the
// file system itself is the only shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/error_or.h"
#include "platform/base/value.h"

namespace base::files {

struct Attributes {
  uint64_t size = 0;
  double modificationDate = 0;         // seconds since 1970
  std::optional<double> creationDate;  // when the file system records it
  bool isDirectory = false;
  bool isSymbolicLink = false;  // the path itself is a link (attributes are the link's)
  uint32_t permissions = 0;     // the mode bits 07777
};

struct Entry {
  std::string relativePath;  // from the enumerated folder, "a/b.txt"
  Attributes attributes;
};

bool exists(const std::string& path);
bool isDirectory(const std::string& path);

// Makes the folder; with intermediates, also its missing parents and success when it exists already.
// A new folder is private to the user (0700) wherever it is, whatever the umask.
ErrorOr<void> createDirectory(const std::string& path, bool withIntermediates = true);
// Removes a file, or a folder with everything in it; symbolic links are removed, never followed.
ErrorOr<void> remove(const std::string& path);
// Moves (renames) an item; fails when the destination exists. Works across file systems.
ErrorOr<void> move(const std::string& from, const std::string& to);
// Copies a file or a folder tree; fails when the destination exists. The copy is private (0600 for a
// file, 0700 for a folder) whatever the source's mode. A copy that fails (a full disk, say) leaves
// nothing at the destination, and its error gives the system's reason.
ErrorOr<void> copy(const std::string& from, const std::string& to);

// The whole file. A file (or a device such as /dev/zero) of more than `maxBytes` is not read: the
// error is EFBIG, found without reading more than maxBytes + 1 bytes. A FIFO or a socket at the path
// is refused (EINVAL) without waiting for a writer.
ErrorOr<Data> read(const std::string& path, size_t maxBytes = SIZE_MAX);
// Opens for reading a path that must name a regular file (a link to one is followed), without
// waiting: a FIFO, socket or device at the path is refused (EINVAL; EISDIR for a folder) instead of
// blocking the caller until a writer comes or feeding it without end. The one way the program opens a
// file someone named for reading on a thread that must not wait (the main thread, the network
// thread). The descriptor is the caller's to close.
ErrorOr<int> openRegularFile(const std::string& path);
// The same for a path that must name a regular file (a link to one is followed): it is opened without
// waiting, so a FIFO or a device at the path is refused (EINVAL) instead of blocking the caller or
// feeding it without end; EFBIG past `maxBytes`, never reading more than maxBytes + 1 bytes.
ErrorOr<Data> readRegularFile(const std::string& path, size_t maxBytes);
// Writes all of `bytes` to the descriptor (a short write or EINTR goes on); false with errno set
// on a failure.
bool writeAll(int fd, std::string_view bytes);
// Writes through a temporary file in the same folder, flushed to disk and renamed over the path, so
// the path holds either the old or the new contents, never a part.
//  - Only a regular file is replaced, or a new one made: a symbolic link, FIFO, device, socket or
//    folder at the path is an error (EINVAL, EISDIR for a folder) and is left untouched.
//  - The file is private wherever it is, whatever the umask: a new one gets 0600, an existing one
//    keeps its owner's permission bits and loses the group's and others'.
//  - The temporary file is a TemporaryFile, named ".NAME.lw-tmp.PID.XXXXXX" (NAME cut to 200 bytes,
//    PID the writer's process) and locked while it is written. Before writing, those of the same
//    NAME that no writer holds (a write killed midway) are removed.
ErrorOr<void> writeAtomically(const std::string& path, std::string_view bytes);
inline ErrorOr<void> writeAtomically(const std::string& path, const Data& data) {
  return writeAtomically(path, data.view());
}

// Makes sure that a regular file private to the user stands at the path, for a writer that opens
// the file itself (a database): a missing one is made empty with 0600, an existing one loses the
// group's and others' permission bits. Anything else at the path (a link, FIFO, device, folder) is an
// error, as for writeAtomically, and is left untouched.
ErrorOr<void> makePrivateFile(const std::string& path);

// The mkstemp(3) pattern of the temporary file that a write of `path` goes through, in the path's
// folder: ".NAME.lw-tmp.PID.XXXXXX".
std::string temporaryFilePattern(const std::string& path);

// A new temporary file for a write of `path`: made in the path's folder (mode 0600) with the name
// temporaryFilePattern gives, open for writing, and holding an advisory lock (flock(2)) on the file
// for as long as the object lives. The lock is what tells the sweeps below that its writer still
// runs: a lock is seen from every process and every PID namespace that shares the file system, where
// a process id is not. Every writer that goes through such a file (the atomic write, a writer that
// links the file into place) makes it here and keeps the object until the file has been renamed,
// linked or removed. The destructor closes and unlocks; it removes nothing.
class TemporaryFile {
 public:
  static ErrorOr<TemporaryFile> create(const std::string& path);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  ~TemporaryFile();

  const std::string& path() const { return path_; }
  // The descriptor to write to; -1 once closeForWriting() has been called.
  int fd() const { return fd_; }
  // Closes the descriptor written to, for a checked close before the rename: 0, or the errno of the
  // failure. The lock stays until the object is destroyed.
  int closeForWriting();

 private:
  TemporaryFile() = default;
  std::string path_;
  int fd_ = -1;
  int lockFd_ = -1;  // the same open file as fd_: the lock lives as long as this one
};

// Removes, in the folder (and its subfolders when asked; links are not followed), the temporary
// files that killed writes left behind: regular files named ".NAME.lw-tmp.PID.XXXXXX" (PID written
// as the program writes it: no leading zero) that no writer holds locked. A file of any other form
// stays, however temporary its name looks, and so does one whose writer runs, in whatever process or
// PID namespace. For a start-up, in the folders the program itself made or writes to. Returns how many.
size_t removeStaleTemporaryFiles(const std::string& folder, bool withSubfolders = true);

// The names in a folder (no "." or ".."), sorted.
ErrorOr<std::vector<std::string>> contentsOfDirectory(const std::string& path);
// Everything below a folder, depth first, sorted by name at each level; links are not followed.
ErrorOr<std::vector<Entry>> enumerate(const std::string& path);
// The item's attributes; a symbolic link's own when it is one.
ErrorOr<Attributes> attributes(const std::string& path);
ErrorOr<void> setModificationDate(const std::string& path, double secondsSince1970);

// The system's folder for temporary files: $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryDirectory();
// Makes a new folder, private to the user (mode 0700), named `prefix`, "-" and six random
// characters, under temporaryDirectory(); returns its path. Never reuses a folder.
ErrorOr<std::string> makeTemporaryDirectory(std::string_view prefix);

// Path strings by the platform's rules: "//" collapses to "/", a trailing "/" is dropped (but "/"
// stays "/").
std::string standardizedPath(std::string_view path);
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// "/tmp/a.txt" → "a.txt"; "/tmp/" → "tmp"; "/" → "/".
std::string lastPathComponent(std::string_view path);
// "/tmp/a.txt" → "/tmp"; "/tmp" → "/"; "a.txt" → "".
std::string stringByDeletingLastPathComponent(std::string_view path);
// "a.tar.gz" → "gz"; ".profile" → ""; "/tmp/" → "".
std::string pathExtension(std::string_view path);
// "/tmp/a.tar.gz" → "/tmp/a.tar"; ".profile" → ".profile"; "/tmp/" → "/tmp".
std::string stringByDeletingPathExtension(std::string_view path);

namespace detail {
// Test hook: when set, called by copy() with the path of a source it has found to be a regular file,
// just before it opens it: the window in which someone else may put another kind of file there. Set it
// only while no copy runs.
using CopyBeforeOpenHook = void (*)(const std::string& from);
void setCopyBeforeOpenHookForTesting(CopyBeforeOpenHook hook);
}  // namespace detail

}  // namespace base::files
