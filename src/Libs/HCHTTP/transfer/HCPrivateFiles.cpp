#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/net/errors.h"
#include "platform/security/uuid.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

namespace hchttp::detail {

std::FILE* openPrivateFile(const std::string& path, bool append) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return file;
}

std::string temporaryPath() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / security::newUuidString()).string();
}

base::ErrorPtr removeTemporaryFile(std::string& path) {
  base::ErrorPtr error;
  if (!path.empty() && base::files::exists(path)) {
    if (auto removed = base::files::remove(path); !removed) {
      error = hchttp::makeError(HCFileManagementError,
                                base::format("Failed to delete file at path '%@'", path), removed.error());
    }
  }
  path.clear();
  return error;
}

void discardTemporaryFile(std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

base::ErrorOr<void> copyFilePrivately(const std::string& from, const std::string& to) {
  auto copied = base::files::copy(from, to);
  if (copied.isError()) return net::posixError(static_cast<int>(copied.error()->code()));
  return {};
}

std::shared_ptr<const std::string> removeFileWhenReleased(std::string path) {
  return std::shared_ptr<const std::string>(new std::string(std::move(path)), [](const std::string* p) {
    ::unlink(p->c_str());
    delete p;
  });
}

}  // namespace hchttp::detail
