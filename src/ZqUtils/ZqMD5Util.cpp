/*
 * Hex-encodes the MD5 of a text, a data block or a file. Files are streamed through an incremental
 * digest in fixed stack-buffer chunks, so memory use does not grow with file size.
 */
#include "src/ZqUtils/ZqMD5Util.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/files.h"
#include "platform/base/hex.h"
#include "platform/security/digest.h"

namespace {
constexpr size_t kChunkSize = 0x2000;
}

std::string ZqMD5Util::getmd5WithString(std::string_view text) {
  return base::hexEncode(security::md5(text));
}

std::string ZqMD5Util::getMD5WithData(const base::Data& data) {
  return base::hexEncode(security::md5(data.view()));
}

std::optional<std::string> ZqMD5Util::getFileMD5WithPath(const std::string& path) {
  auto opened = base::files::openRegularFile(path);  // a FIFO or a device is refused, never waited on
  if (!opened) return std::nullopt;
  const int fd = *opened;
  security::Md5 digest;
  char buffer[kChunkSize];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // Any other read error closes the descriptor and gives none, never a digest of part of the
    // file.
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    digest.update(std::string_view(buffer, static_cast<size_t>(n)));
  }
  close(fd);
  return base::hexEncode(digest.final());
}
