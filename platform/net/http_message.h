#pragma once
// net::HTTPMessage: an HTTP/1.x request or response head plus body bytes.
//
// Header fields keep the order they were added in and the name as first spelled; names compare
// without regard to case. Values are bytes as they go on the wire (ISO Latin-1 text), never
// re-encoded. A response built by the transport may hold a name several times (one Set-Cookie per
// line); headerField() joins repeated values with ", ", as the phone's message object does.
//
// A request message is a plain value owned by its caller and may be reused for several read streams
// (retries, redirects): each stream copies it when made. A response message is made by the transport
// and handed out as a shared const snapshot once its header is complete; it is safe to read from any
// thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/url.h"

namespace net {

inline constexpr const char* kHTTPVersion1_0 = "HTTP/1.0";
inline constexpr const char* kHTTPVersion1_1 = "HTTP/1.1";

class HTTPMessage {
 public:
  using Field = std::pair<std::string, std::string>;

  static HTTPMessage request(std::string method, base::URL url, std::string version = kHTTPVersion1_1);
  static HTTPMessage response(int statusCode, std::string statusLine, std::string version = kHTTPVersion1_1);

  bool isRequest() const { return isRequest_; }
  const std::string& version() const { return version_; }

  // Request side.
  const std::string& requestMethod() const { return method_; }
  void setRequestMethod(std::string method) { method_ = std::move(method); }
  const std::optional<base::URL>& requestURL() const { return url_; }
  void setRequestURL(base::URL url) { url_ = std::move(url); }

  // Response side. The status line is the whole first line, without its line end
  // ("HTTP/1.1 200 OK").
  int statusCode() const { return statusCode_; }
  const std::string& statusLine() const { return statusLine_; }
  // True once the whole head has arrived (always true for messages made by hand).
  bool isHeaderComplete() const { return headerComplete_; }
  void setHeaderComplete(bool complete) { headerComplete_ = complete; }

  // Headers. Setting a name already present replaces the first value (keeping its position and
  // spelling) and drops later repeats. Returns false, changing nothing, when the name is not an HTTP
  // token or the value holds CR, LF or NUL (it could not be sent safely).
  bool setHeaderField(std::string_view name, std::string_view value);
  // Appends another line for the name, keeping earlier ones (responses: one per received line).
  bool addHeaderField(std::string_view name, std::string_view value);
  void removeHeaderField(std::string_view name);
  // The value, repeated lines joined with ", "; none when absent.
  std::optional<std::string> headerField(std::string_view name) const;
  bool hasHeaderField(std::string_view name) const;
  // Every line in order, repeats kept.
  const std::vector<Field>& allHeaderFields() const { return fields_; }
  // One entry per name (first spelling), in order of first appearance, repeats joined with ", ".
  std::vector<Field> mergedHeaderFields() const;

  const std::string& body() const { return body_; }
  void setBody(std::string body) { body_ = std::move(body); }

  static bool isToken(std::string_view s);
  // Whether the comma-separated header value `list` holds `token`: tokens (a connection option, a
  // content or transfer coding) compare without case, blanks around them do not count.
  static bool listHasToken(std::string_view list, std::string_view token);
  static bool isSafeValue(std::string_view s);

 private:
  HTTPMessage() = default;
  bool isRequest_ = false;
  std::string version_;
  std::string method_;
  std::optional<base::URL> url_;
  int statusCode_ = 0;
  std::string statusLine_;
  bool headerComplete_ = true;
  std::vector<Field> fields_;
  std::string body_;
};

using ResponsePtr = std::shared_ptr<const HTTPMessage>;

// The reason phrase a server sends with a status code ("OK", "Found"); "Unknown" for codes without one.
const char* reasonPhrase(int status);

// Text for a quoted header parameter (a multipart part's name or file name): a quote or a line break
// would end the parameter or the header line and let the text add header lines of its own, and a
// backslash escapes the closing quote for readers that take quoted pairs, so these are escaped as
// percent sequences (as browsers send the first three).
std::string quotedHeaderParameter(std::string_view text);

}  // namespace net
