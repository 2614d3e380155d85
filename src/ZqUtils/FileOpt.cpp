/*
 * Maps a bare file name to a path in the Documents folder through pathFor, which both the writer
 * and the reader use before touching the file system.
 */
#include "src/ZqUtils/FileOpt.h"

#include "platform/base/files.h"
#include "platform/base/sandbox.h"
#include "platform/base/strings.h"

namespace {

std::optional<std::string> pathFor(std::string_view filename) {
  // A name with an embedded NUL is refused too, since the path is cut at that byte when passed on
  // as a C string.
  if (filename.empty() || filename == "." || filename == ".." ||
      filename.find('/') != std::string_view::npos || filename.find('\0') != std::string_view::npos)
    return std::nullopt;
  return base::files::stringByAppendingPathComponent(base::sandbox::documentsPath(), filename);
}

}  // namespace

void FileOpt::writeTextToFile(std::string_view text, std::string_view filename) {
  auto path = pathFor(filename);
  if (!path) return;
  // The results of both the removal and the write are ignored, so the caller cannot tell whether
  // the text was stored.
  if (base::files::exists(*path)) (void)base::files::remove(*path);
  (void)base::files::writeAtomically(*path, text);
}

std::optional<std::string> FileOpt::readTextFormFile(std::string_view filename) {
  auto path = pathFor(filename);
  if (!path || !base::files::exists(*path)) return std::nullopt;
  auto data = base::files::read(*path);
  if (!data || !base::isValidUTF8(data->view())) return std::nullopt;
  return data->str();
}
