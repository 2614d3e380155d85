/*
 * Builds file paths by joining a name onto the app's Documents folder, its Caches folder or the
 * main bundle's folder. It also lists and filters a folder's entries, and wraps directory
 * creation, removal and existence checks over the platform's file calls; two string helpers sit
 * alongside. The Documents and bundle variants forward to the folder-taking functions with the
 * folder filled in, so a change to joining or matching belongs in those. Failures come back as
 * empty lists or false; the one exception is the range check in the replace helper.
 */
#include "src/WeiboSDK/storage/WBSDKFileUtilities.h"

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/sandbox.h"
#include "platform/base/strings.h"

namespace FileManagerUtilities {

std::string wbsdk_PathForItemNamed(std::string_view name, std::string_view folder) {
  return base::files::stringByAppendingPathComponent(folder, name);
}

std::string wbsdk_PathForFileInDocumentNamed(std::string_view name) {
  return wbsdk_PathForItemNamed(name, base::sandbox::documentsPath());
}

std::string wbsdk_PathForFileInCacheNamed(std::string_view name) {
  return wbsdk_PathForItemNamed(name, base::sandbox::cachesPath());
}

std::string wbsdk_PathForBundleDocumentNamed(std::string_view name) {
  return wbsdk_PathForItemNamed(name, base::Bundle::mainBundle()->bundlePath());
}

std::vector<std::string> wbsdk_FilesInFolder(const std::string& folder) {
  std::vector<std::string> out;
  auto entries = base::files::enumerate(folder);
  // A failed enumeration yields the same empty list as an empty folder, so callers cannot tell the
  // two apart.
  if (!entries) return out;
  for (const auto& e : *entries)
    if (!e.attributes.isDirectory) out.push_back(e.relativePath);
  return out;
}

std::vector<std::string> wbsdk_PathsForItemsMatchingExtension(std::string_view extension,
                                                              const std::string& folder) {
  std::vector<std::string> out;
  auto entries = base::files::enumerate(folder);
  if (!entries) return out;
  // Both sides are lowercased before comparing, so asking for "PNG" also returns "a.png" and
  // "b.Png".
  const std::string wanted = base::lowercaseString(extension);
  for (const auto& e : *entries)
    if (base::lowercaseString(base::files::pathExtension(e.relativePath)) == wanted)
      out.push_back(base::files::stringByAppendingPathComponent(folder, e.relativePath));
  return out;
}

std::vector<std::string> wbsdk_PathsForDocumentsMatchingExtension(std::string_view extension) {
  return wbsdk_PathsForItemsMatchingExtension(extension, base::sandbox::documentsPath());
}

std::vector<std::string> wbsdk_PathsForBundleDocumentsMatchingExtension(std::string_view extension) {
  return wbsdk_PathsForItemsMatchingExtension(extension, base::Bundle::mainBundle()->bundlePath());
}

bool wbsdk_CreateDirectoryIfNotExisted(const std::string& path, base::ErrorPtr* error) {
  auto made = base::files::createDirectory(path, true);
  // `*error` is written only on failure and only when a pointer is given; on success it is left as
  // it was.
  if (!made && error) *error = made.error();
  return bool(made);
}

bool wbsdk_RemoveFileAtPath(const std::string& path) {
  return bool(base::files::remove(path));
}

bool wbsdk_FileExists(const std::optional<std::string>& path) {
  // An empty optional returns false before the file system is touched.
  return path && base::files::exists(*path);
}

}  // namespace FileManagerUtilities

namespace WBNSStringUtils {

std::string wbsdk_stringByReplacingRange(std::string_view s, size_t location, size_t length,
                                         std::string_view replacement) {
  // Checks the range (NSRangeException past the end).
  (void)base::utf16Substring(s, location, length);
  // Example: "abc" with location 1, length 1 and replacement "XY" gives "a" + "XY" + "c" = "aXYc";
  // a length of 0 inserts without removing anything.
  return base::substringToIndex(s, location) + std::string(replacement) +
         base::substringFromIndex(s, location + length);
}

std::string wbsdk_trimmedString(std::string_view s) {
  return base::trim(s);
}

}  // namespace WBNSStringUtils
