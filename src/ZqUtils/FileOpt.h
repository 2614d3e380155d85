#pragma once
// FileOpt: text files in the sandbox's Documents folder, by file name. The process's working
// directory is never changed. A name that is empty, ".", ".." or holds a "/" is refused (writing
// does nothing, reading gives none), so nothing outside the folder is touched.
// Any thread; the file system is the only shared state.

#include <optional>
#include <string>
#include <string_view>

class FileOpt {
 public:
  // Replaces the file with the text's UTF-8 bytes, atomically.
  void writeTextToFile(std::string_view text, std::string_view filename);
  // The file's content; none when it is absent or not valid UTF-8.
  std::optional<std::string> readTextFormFile(std::string_view filename);
};
