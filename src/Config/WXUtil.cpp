#include "src/Config/WXUtil.h"

#include <memory>
#include <utility>

#include "platform/base/hex.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {

// The client turns GET, DELETE and HEAD into POST once a body is set; this post sends the caller's
// method unchanged.
class XMLPostRequest : public HCHTTPRequest {
 public:
  static std::shared_ptr<XMLPostRequest> create(base::URL url) {
    return std::make_shared<XMLPostRequest>(Passkey{}, std::move(url));
  }
  XMLPostRequest(Passkey key, base::URL url) : HCHTTPRequest(key, std::move(url)) {}

 protected:
  void buildPostBody() override {
    std::string method = requestMethod();
    HCHTTPRequest::buildPostBody();
    setRequestMethod(std::move(method));
  }
};

}  // namespace

std::string WXUtil::md5(std::string_view text) {
  return base::hexEncode(security::md5(text), base::HexCase::Upper);
}

std::string WXUtil::sha1(std::string_view text) {
  return base::hexEncode(security::sha1(text));
}

std::optional<base::Data> WXUtil::httpSend(std::string_view url, std::string_view method,
                                           std::string_view data) {
  // The client writes the method into the request line as it is; anything but a token could break
  // the line or smuggle headers in.
  if (!net::HTTPMessage::isToken(method)) return std::nullopt;
  std::optional<base::URL> parsed = base::URL::parse(url);
  if (!parsed) return std::nullopt;

  // The client keeps no response cache, so every call reaches the server.
  auto request = XMLPostRequest::create(std::move(*parsed));
  request->setTimeOutSeconds(kHttpSendTimeOutSeconds);
  request->setRequestMethod(std::string(method));
  request->addRequestHeader("Content-Type", "text/xml");
  request->addRequestHeader("charset", "UTF-8");
  request->setPostBody(std::string(data));
  request->startSynchronous();

  if (request->error() || !request->complete()) return std::nullopt;
  std::optional<std::string> body = request->responseData();
  if (!body) return std::nullopt;
  return base::Data(std::move(*body));
}
