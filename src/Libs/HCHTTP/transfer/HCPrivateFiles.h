#pragma once
// Internal: the files the HTTP client makes for a request (download and inflation files, body files,
// the copy made beside a destination on another file system) are private to the user (0600) whatever
// the umask, and none outlives the request that made it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/base/error_or.h"

namespace hchttp::detail {

// Opens `path` for writing (appending, or emptied first); a file made here gets 0600. An existing
// file keeps its mode (it is the caller's). Null with errno set on failure; a FIFO, device or folder
// at the path is refused without waiting for a reader (EINVAL, or ENXIO for a FIFO nobody reads).
std::FILE* openPrivateFile(const std::string& path, bool append);

// Cuts the regular file at `path` down to its first `size` bytes; anything else at the path (none, a
// FIFO, a device, a folder) is refused as openPrivateFile refuses it, without waiting.
base::ErrorOr<void> truncateFile(const std::string& path, uint64_t size);

// Copies the file at `from` to the new file `to` (0600). On failure nothing is left at `to` and the
// error is the system's reason of the step that failed (a full disk says so).
base::ErrorOr<void> copyFilePrivately(const std::string& from, const std::string& to);

// The temporary files a request makes for its body and its reply (body, compressed body, download
// and inflation files). temporaryPath() names a new one in the temporary folder (a globally unique
// name; nothing is made there yet). removeTemporaryFile() removes the file at `path` if it is there,
// a failure being an HCFileManagementError that names the path; discardTemporaryFile() unlinks it
// unchecked, for an owner that is going. Both forget the path.
std::string temporaryPath();
// Removes the file (or link, not what it points to) at `path`; nothing there is done. A folder there
// is no file a request made: it is left as it is, with all it holds (EISDIR).
base::ErrorOr<void> removeFile(const std::string& path);
base::ErrorPtr removeTemporaryFile(std::string& path);
void discardTemporaryFile(std::string& path);

// A token that removes the file at `path` when its last holder lets go (a request and its copies
// share the body file the request made).
std::shared_ptr<const std::string> removeFileWhenReleased(std::string path);

}  // namespace hchttp::detail
