#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace base::files {

namespace fs = std::filesystem;

namespace {

ErrorPtr fail(int code, const std::string& what, const std::string& path) {
  return Error::make(kPOSIXErrorDomain, code, what + " \"" + path + "\": " + std::strerror(code));
}

double toSeconds(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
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

// A folder closed to others (no group or other permission bits) keeps what is made in it closed too.
bool isPrivateFolder(const std::string& dir) {
  struct stat st;
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

// mkdir with the mode the parent calls for, exactly: the umask neither widens nor narrows it.
int makeFolder(const std::string& path) {
  mode_t mode = isPrivateFolder(stringByDeletingLastPathComponent(path)) ? 0700 : 0755;
  if (::mkdir(path.c_str(), mode) != 0) return -1;
  return ::chmod(path.c_str(), mode);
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

ErrorOr<void> copy(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(errno, "cannot copy", from);
  if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST, "cannot copy to", to);
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return fail(ec.value(), "cannot copy", from);
  // A copy takes its source's mode; in a private folder it is made private like anything new there.
  if (::lstat(to.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
      isPrivateFolder(stringByDeletingLastPathComponent(to)) &&
      ::chmod(to.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600) != 0)
    return fail(errno, "cannot copy to", to);
  return {};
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

ErrorOr<Data> read(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail(errno, "cannot read", path);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR, "cannot read", path);
  }
  return readOpenFile(fd, st, path, maxBytes);
}

ErrorOr<Data> readRegularFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it changes nothing for a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, "cannot read", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e, "cannot read", path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::make(kPOSIXErrorDomain, S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                       "cannot read \"" + path + "\": not a regular file");
  }
  return readOpenFile(fd, st, path, maxBytes);
}

ErrorOr<void> writeAtomically(const std::string& path, std::string_view bytes) {
  std::string dir = stringByDeletingLastPathComponent(path);
  std::string name = lastPathComponent(path);
  if (name.empty() || name == "/") return fail(EINVAL, "cannot write", path);
  std::string temp = stringByAppendingPathComponent(dir, "." + name + ".XXXXXX");
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(errno, "cannot write", path);
  struct stat st;
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : isPrivateFolder(dir) ? 0600 : 0644;
  int e = 0;
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::rename(temp.c_str(), path.c_str()) != 0) e = errno;
  if (e) {
    ::unlink(temp.c_str());
    return fail(e, "cannot write", path);
  }
  // The rename itself reaches the disk with the folder.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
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
  if (!std::isfinite(secondsSince1970)) return fail(EINVAL, "cannot set the date of", path);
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
