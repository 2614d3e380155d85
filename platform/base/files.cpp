#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/base/date.h"

namespace base::files {

namespace fs = std::filesystem;

// How deep a start-up sweep goes below its folder.
constexpr int kMaxSweepDepth = 16;

namespace {
std::atomic<detail::CopyBeforeOpenHook> gCopyBeforeOpenHook{nullptr};
}  // namespace

void detail::setCopyBeforeOpenHookForTesting(CopyBeforeOpenHook hook) {
  gCopyBeforeOpenHook.store(hook, std::memory_order_release);
}

namespace {

ErrorPtr fail(int code, const std::string& what, const std::string& path) {
  return Error::make(kPOSIXErrorDomain, code, what + " \"" + path + "\": " + std::strerror(code));
}

double toSeconds(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// mkdir private to the user, exactly: the umask neither widens nor narrows the mode.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return -1;
  return ::chmod(path.c_str(), 0700);
}

// What a path that is not a regular file holds, for the error that refuses to replace it.
const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

ErrorPtr refuseToReplace(const std::string& path, mode_t mode) {
  return Error::make(
      kPOSIXErrorDomain, S_ISDIR(mode) ? EISDIR : EINVAL,
      "cannot write \"" + path + "\": it is " + kindOf(mode) + ", not a regular file; left as it is");
}

// What marks a temporary file as one of ours: ".NAME" + kTemporaryMark + "PID.XXXXXX". Only names of
// this form are ever removed as leftovers, so a user's own ".draft.123.a1b2c3" stays whatever its form.
constexpr std::string_view kTemporaryMark = ".lw-tmp.";

// The start of the names of the temporary files that writes to `name` use: ".NAME.lw-tmp." (the name
// cut so that the whole temporary name stays within the file system's limit).
std::string temporaryPrefix(std::string_view name) {
  return "." + std::string(name.substr(0, std::min<size_t>(name.size(), 200))) + std::string(kTemporaryMark);
}

// Whether `entry` is a temporary file's name PREFIX + "PID.XXXXXX" exactly as the program makes them:
// PID in decimal without a leading zero, six letters or digits after it.
bool isTemporaryName(std::string_view entry, std::string_view prefix) {
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = entry.substr(prefix.size());
  size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10 || rest.size() - dot - 1 != 6) return false;
  if (rest[0] == '0') return false;  // never written so: another program's name
  long pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dot + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return pid > 0 && pid <= INT32_MAX;
}

// Removes the temporary file at `path` when it is a regular file that no writer holds locked, and
// only the file that was checked: taking the lock first means a writer cannot take it meanwhile
// (TemporaryFile::create notices a file removed before it locked it and makes another).
bool removeIfAbandoned(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, named;
  bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                 named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// Removes the stale temporary files in `dir` whose names start with `prefix` (every temporary file
// of ours when `prefix` is empty), and those in its subfolders when `depth` allows. Returns how many.
size_t sweepStale(const std::string& dir, std::string_view prefix, int depth) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  std::vector<std::string> subfolders;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    std::string path = stringByAppendingPathComponent(dir, entry);
    struct stat st;
    if (depth > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) && ::lstat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      subfolders.push_back(path);
      continue;
    }
    if (entry.size() < 2 || entry[0] != '.') continue;
    bool ours = false;
    if (prefix.empty()) {
      // Any name ".NAME.lw-tmp.PID.XXXXXX": the last mark ends the name.
      size_t mark = entry.rfind(kTemporaryMark);
      if (mark != std::string_view::npos && mark > 1)
        ours = isTemporaryName(entry, entry.substr(0, mark + kTemporaryMark.size()));
    } else {
      ours = isTemporaryName(entry, prefix);
    }
    if (ours && removeIfAbandoned(path)) ++removed;
  }
  ::closedir(d);
  for (const std::string& sub : subfolders) removed += sweepStale(sub, prefix, depth - 1);
  return removed;
}

ErrorOr<void> enumerateInto(const std::string& root, const std::string& relative, std::vector<Entry>& out) {
  std::string dir = relative.empty() ? root : root + "/" + relative;
  std::vector<std::string> names = BASE_TRY(contentsOfDirectory(dir));
  for (const std::string& name : names) {
    std::string rel = relative.empty() ? name : relative + "/" + name;
    Attributes attrs = BASE_TRY(attributes(root + "/" + rel));
    out.push_back(Entry{rel, attrs});
    if (attrs.isDirectory && !attrs.isSymbolicLink) BASE_TRY(enumerateInto(root, rel, out));
  }
  return {};
}

}  // namespace

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ErrorOr<void> createDirectory(const std::string& path, bool withIntermediates) {
  if (path.empty()) return fail(ENOENT, "cannot create folder", path);
  if (!withIntermediates) {
    if (makeFolder(path) != 0) return fail(errno, "cannot create folder", path);
    return {};
  }
  if (isDirectory(path)) return {};
  std::string parent = stringByDeletingLastPathComponent(path);
  if (!parent.empty() && parent != path && !isDirectory(parent)) BASE_TRY(createDirectory(parent, true));
  // Another thread may have made it in the meantime; that is success too.
  if (makeFolder(path) != 0 && !(errno == EEXIST && isDirectory(path)))
    return fail(errno, "cannot create folder", path);
  return {};
}

ErrorOr<void> remove(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(errno, "cannot remove", path);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(ec.value(), "cannot remove", path);
  return {};
}

namespace {
// Copies the regular file `from` to the new file `to` (0600), data synced. On failure nothing is left
// at `to` and the error carries the system's reason of the step that failed: a full disk says so,
// where the library's copy reports a bare input/output error and leaves the part it wrote.
ErrorOr<void> copyRegularFile(const std::string& from, const std::string& to) {
  if (auto hook = gCopyBeforeOpenHook.load(std::memory_order_acquire)) hook(from);
  // Checked again once open: what was a regular file when looked at may be a FIFO by now.
  auto opened = openRegularFile(from);
  if (!opened) return fail(static_cast<int>(opened.error()->code()), "cannot copy", from);
  int in = *opened;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return fail(e, "cannot copy to", to);
  }
  int failure = 0;
  char buffer[65536];
  while (!failure) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    if (!writeAll(out, std::string_view(buffer, static_cast<size_t>(n)))) failure = errno;
  }
  // A full disk may show only when the data reaches it.
  if (!failure && ::fsync(out) != 0) failure = errno;
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  if (failure) {
    ::unlink(to.c_str());
    return fail(failure, "cannot copy to", to);
  }
  return {};
}
// Copies a file, a symbolic link (as a link) or a folder with everything in it; new folders are 0700.
ErrorOr<void> copyItem(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(errno, "cannot copy", from);
  if (S_ISREG(st.st_mode)) return copyRegularFile(from, to);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(from, ec);
    if (ec) return fail(ec.value(), "cannot copy", from);
    if (::symlink(target.c_str(), to.c_str()) != 0) return fail(errno, "cannot copy to", to);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return fail(EINVAL, "cannot copy (not a file, link or folder)", from);
  if (makeFolder(to) != 0) return fail(errno, "cannot copy to", to);
  std::error_code ec;
  ErrorOr<void> copied;
  for (fs::directory_iterator it(from, ec), end; !ec && !copied.isError() && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    copied = copyItem(from + "/" + name, to + "/" + name);
  }
  if (!copied.isError() && ec) copied = fail(ec.value(), "cannot copy", from);
  if (copied.isError()) {
    std::error_code ignored;
    fs::remove_all(to, ignored);  // the folder is ours: no half-copied tree stays behind
  }
  return copied;
}
}  // namespace

ErrorOr<void> copy(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(errno, "cannot copy", from);
  if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST, "cannot copy to", to);
  // Each step removes only what it made, so an item put at `to` by someone else meanwhile stays.
  return copyItem(from, to);
}

ErrorOr<void> move(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(errno, "cannot move", from);
  if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST, "cannot move to", to);
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return fail(errno, "cannot move", from);
  BASE_TRY(copy(from, to));
  return remove(from);
}

namespace {
// The rest of an open file, at most maxBytes of it (EFBIG past that); closes the descriptor.
ErrorOr<Data> readOpenFile(int fd, const struct stat& st, const std::string& path, size_t maxBytes) {
  std::string bytes;
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(EFBIG, "cannot read", path);
  }
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    if (bytes.size() > maxBytes) {
      ::close(fd);
      return fail(EFBIG, "cannot read", path);
    }
    size_t want = maxBytes - bytes.size() < sizeof buf ? maxBytes - bytes.size() + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(e, "cannot read", path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Data(std::move(bytes));
}
}  // namespace

namespace {
// Opens `path` for reading without waiting: O_NONBLOCK keeps the open of a FIFO from waiting for a
// writer and changes nothing for a regular file. A folder is refused (EISDIR); anything else but a
// regular file is refused (EINVAL) when `regularOnly`, else only a FIFO or a socket, which could
// wait or feed without end, and a device is read as it reads (blocking).
ErrorOr<int> openForReading(const std::string& path, bool regularOnly) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, "cannot read", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e, "cannot read", path);
  }
  const bool refused = S_ISDIR(st.st_mode) ||
                       (regularOnly ? !S_ISREG(st.st_mode) : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  if (refused) {
    ::close(fd);
    return Error::make(
        kPOSIXErrorDomain, S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
        "cannot read \"" + path + "\": " + (regularOnly ? "not a regular file" : kindOf(st.st_mode)));
  }
  if (!S_ISREG(st.st_mode)) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// The rest of a file opened by openForReading.
ErrorOr<Data> readOpened(int fd, const std::string& path, size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e, "cannot read", path);
  }
  return readOpenFile(fd, st, path, maxBytes);
}
}  // namespace

ErrorOr<Data> read(const std::string& path, size_t maxBytes) {
  int fd = BASE_TRY(openForReading(path, false));
  return readOpened(fd, path, maxBytes);
}

ErrorOr<int> openRegularFile(const std::string& path) {
  return openForReading(path, true);
}

ErrorOr<Data> readRegularFile(const std::string& path, size_t maxBytes) {
  int fd = BASE_TRY(openForReading(path, true));
  return readOpened(fd, path, maxBytes);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ErrorOr<void> writeAtomically(const std::string& path, std::string_view bytes) {
  std::string dir = stringByDeletingLastPathComponent(path);
  std::string name = lastPathComponent(path);
  if (name.empty() || name == "/") return fail(EINVAL, "cannot write", path);
  // Only a regular file is replaced: a device, FIFO, socket or link at the path stays as it is.
  struct stat st;
  bool existed = ::lstat(path.c_str(), &st) == 0;
  if (!existed && errno != ENOENT) return fail(errno, "cannot write", path);
  if (existed && !S_ISREG(st.st_mode)) return refuseToReplace(path, st.st_mode);
  // Private whatever the folder and the umask; an existing file keeps its owner's bits.
  mode_t mode = existed ? (st.st_mode & 0700) : 0600;

  // What a killed write to this path left behind goes first.
  sweepStale(dir, temporaryPrefix(name), 0);
  TemporaryFile file = BASE_TRY(TemporaryFile::create(path));
  const std::string& temp = file.path();
  const int fd = file.fd();
  int e = 0;
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) e = errno;
  if (int closed = file.closeForWriting(); closed != 0 && !e) e = closed;
  ErrorPtr refused;
  if (!e) {
    // Look again: something may have been put at the path meanwhile. A new path is claimed without
    // replacing whatever appears there at the last moment.
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode))
        refused = refuseToReplace(path, st.st_mode);
      else if (::rename(temp.c_str(), path.c_str()) != 0)
        e = errno;
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      e = errno;
      // A file system without the flag: the plain rename, after the check above.
      if (e == EINVAL && ::rename(temp.c_str(), path.c_str()) == 0) e = 0;
    }
  }
  if (e || refused) {
    ::unlink(temp.c_str());
    return refused ? refused : fail(e, "cannot write", path);
  }
  // The rename itself reaches the disk with the folder.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

ErrorOr<void> makePrivateFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuseToReplace(path, st.st_mode);
  // Neither a link nor a FIFO put there meanwhile is followed or waited on; the check below
  // refuses them.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0) return refuseToReplace(path, st.st_mode);
    return fail(errno, "cannot create", path);
  }
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuseToReplace(path, st.st_mode);
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    e = errno;
  }
  ::close(fd);
  if (e) return fail(e, "cannot create", path);
  return {};
}

std::string temporaryFilePattern(const std::string& path) {
  return stringByAppendingPathComponent(
      stringByDeletingLastPathComponent(path),
      temporaryPrefix(lastPathComponent(path)) + std::to_string(::getpid()) + ".XXXXXX");
}

ErrorOr<TemporaryFile> TemporaryFile::create(const std::string& path) {
  for (;;) {
    TemporaryFile file;
    file.path_ = temporaryFilePattern(path);
    file.fd_ = ::mkostemp(file.path_.data(), O_CLOEXEC);  // a program started meanwhile gets none
    if (file.fd_ < 0) return fail(errno, "cannot write", path);
    file.lockFd_ = ::dup(file.fd_);
    if (file.lockFd_ < 0 || ::fcntl(file.lockFd_, F_SETFD, FD_CLOEXEC) != 0 ||
        ::flock(file.lockFd_, LOCK_EX) != 0) {
      int e = errno;
      ::unlink(file.path_.c_str());
      return fail(e, "cannot write", path);
    }
    // A sweep may have taken the new file for a leftover before it was locked: then it is gone, and
    // another is made.
    struct stat st;
    if (::fstat(file.fd_, &st) == 0 && st.st_nlink > 0) return file;
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      lockFd_(std::exchange(other.lockFd_, -1)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    (void)closeForWriting();
    if (lockFd_ >= 0) ::close(lockFd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() {
  (void)closeForWriting();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

int TemporaryFile::closeForWriting() {
  if (fd_ < 0) return 0;
  int e = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return e;
}

size_t removeStaleTemporaryFiles(const std::string& folder, bool withSubfolders) {
  return sweepStale(folder, {}, withSubfolders ? kMaxSweepDepth : 0);
}

ErrorOr<std::vector<std::string>> contentsOfDirectory(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    return fail(errno, "cannot list", path);
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

ErrorOr<std::vector<Entry>> enumerate(const std::string& path) {
  std::vector<Entry> out;
  BASE_TRY(enumerateInto(standardizedPath(path), "", out));
  return out;
}

ErrorOr<Attributes> attributes(const std::string& path) {
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return fail(errno, "cannot read attributes of", path);
  }
  Attributes a;
  a.size = sx.stx_size;
  a.modificationDate = toSeconds(sx.stx_mtime);
  if (sx.stx_mask & STATX_BTIME) a.creationDate = toSeconds(sx.stx_btime);
  a.isDirectory = S_ISDIR(sx.stx_mode);
  a.isSymbolicLink = S_ISLNK(sx.stx_mode);
  a.permissions = sx.stx_mode & 07777;
  return a;
}

ErrorOr<void> setModificationDate(const std::string& path, double secondsSince1970) {
  if (!Date::fromTimeIntervalSince1970(secondsSince1970).isCalendarTime())
    return fail(EINVAL, "cannot set the date of", path);
  double whole = std::floor(secondsSince1970);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(whole);
  times[1].tv_nsec = std::min(999999999L, static_cast<long>((secondsSince1970 - whole) * 1e9));
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(errno, "cannot set the date of", path);
  return {};
}

std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

ErrorOr<std::string> makeTemporaryDirectory(std::string_view prefix) {
  std::string path = temporaryDirectory() + "/" + std::string(prefix) + "-XXXXXX";
  if (!::mkdtemp(path.data())) return fail(errno, "cannot create folder", path);
  return path;
}

std::string standardizedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty()) return standardizedPath(component);
  if (component.empty()) return standardizedPath(path);
  std::string joined(path);
  joined += '/';
  joined += component;
  return standardizedPath(joined);
}

std::string lastPathComponent(std::string_view path) {
  std::string p = standardizedPath(path);
  if (p == "/") return p;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
  std::string p = standardizedPath(path);
  if (p == "/") return p;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

namespace {
// The position of the extension's dot in a standardized path, or npos.
size_t extensionDot(const std::string& p) {
  size_t start = p.rfind('/');
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = p.rfind('.');
  if (dot == std::string::npos || dot <= start || dot + 1 == p.size()) return std::string::npos;
  return dot;
}
}  // namespace

std::string pathExtension(std::string_view path) {
  std::string p = standardizedPath(path);
  size_t dot = extensionDot(p);
  return dot == std::string::npos ? "" : p.substr(dot + 1);
}

std::string stringByDeletingPathExtension(std::string_view path) {
  std::string p = standardizedPath(path);
  size_t dot = extensionDot(p);
  return dot == std::string::npos ? p : p.substr(0, dot);
}

}  // namespace base::files
