#pragma once
// WXUtil: the digests of the payment signature (MD5 in upper-case hex and SHA-1 in lower-case hex,
// over the text's UTF-8 bytes) and a blocking XML post.
//
// Threads. The digests are pure and run on any thread. httpSend runs its request on the calling
// thread's run loop (in the HTTP client's private mode) and blocks the caller until the reply is in,
// the request fails or the 5 s idle time-out passes (with a body small enough to sit unsent in the
// socket's buffer, the client waits half as long again); it reports nothing to any other thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

class WXUtil {
 public:
  // The idle time after which httpSend gives up.
  static constexpr double kHttpSendTimeOutSeconds = 5.0;

  static std::string md5(std::string_view text);
  static std::string sha1(std::string_view text);

  // Sends `data` (UTF-8 text) to `url` with `method`, "Content-Type: text/xml" and "charset: UTF-8",
  // and gives the reply's body bytes whatever its status. None when the URL does not parse, the
  // method is not an HTTP token, or the exchange fails (connection, time-out, a challenge); the
  // error itself is dropped. The method goes on the wire as given, even GET with a body.
  static std::optional<base::Data> httpSend(std::string_view url, std::string_view method,
                                            std::string_view data);
};
