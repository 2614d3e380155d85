#pragma once
// The Weibo kit's path helpers over the app's Documents and Caches folders and the main bundle, and
// its two string helpers. Stateless; any thread. Nothing here raises on a missing file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace FileManagerUtilities {

// `folder` with `name` appended as a path component.
std::string wbsdk_PathForItemNamed(std::string_view name, std::string_view folder);
std::string wbsdk_PathForFileInDocumentNamed(std::string_view name);
std::string wbsdk_PathForFileInCacheNamed(std::string_view name);
std::string wbsdk_PathForBundleDocumentNamed(std::string_view name);
// Paths relative to `folder` of every entry below it (any depth) that is not a directory.
std::vector<std::string> wbsdk_FilesInFolder(const std::string& folder);
// Full paths of every entry below `folder` (any depth) whose extension equals `extension`, ignoring case.
std::vector<std::string> wbsdk_PathsForItemsMatchingExtension(std::string_view extension,
                                                              const std::string& folder);
std::vector<std::string> wbsdk_PathsForDocumentsMatchingExtension(std::string_view extension);
std::vector<std::string> wbsdk_PathsForBundleDocumentsMatchingExtension(std::string_view extension);
// Makes the directory and its missing parents; true when it exists afterwards, else *error is set.
bool wbsdk_CreateDirectoryIfNotExisted(const std::string& path, base::ErrorPtr* error);
// Removes the file or directory (with its contents); whether that worked.
bool wbsdk_RemoveFileAtPath(const std::string& path);
// False for no path; else whether anything is at the path.
bool wbsdk_FileExists(const std::optional<std::string>& path);

}  // namespace FileManagerUtilities

namespace WBNSStringUtils {

// The receiver's UTF-16 units before [location, location + length), `replacement`, then those after.
// NSRangeException when the range does not lie inside the receiver.
std::string wbsdk_stringByReplacingRange(std::string_view s, size_t location, size_t length,
                                         std::string_view replacement);
// Without leading and trailing white space and line ends.
std::string wbsdk_trimmedString(std::string_view s);

}  // namespace WBNSStringUtils
