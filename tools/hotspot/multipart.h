#pragma once
// A reader of multipart/form-data bodies as the world's hosts receive them: the boundary from the
// Content-Type header, then each part's name, file name, content type and bytes. A body that does not
// read (no boundary, a part without its closing delimiter, more than kMaxParts parts) gives none.
// Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotspot {

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::string contentType;
  std::string body;
};

inline constexpr size_t kMaxMultipartParts = 64;

// The boundary parameter of a multipart Content-Type value; none when it has none.
std::optional<std::string> multipartBoundary(std::string_view contentType);
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace hotspot
