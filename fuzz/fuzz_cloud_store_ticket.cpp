// The cloud store's tickets are outside input: the first answer of an upload or a download names the
// storage server and what to send it. Nothing may crash; the request ends with exactly one answer;
// a storage request is built only from a ticket whose first answer succeeded with "ret" 0, and then
// goes to the host the ticket names (an upload to "http://<host>/ftn_handler" with the chunk's frame,
// a download to "http://<host>:<port>/ftn_handler/<url>/" with the ticket's cookie), with no value
// able to reach another header, path or host. The storage request is refused at the kit's hook, so
// nothing is sent.
// Input: the first byte picks the road (bit 0: a download, else an upload); the rest is the first
// answer's body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "platform/base/hex.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/QQServices/WeiYunRequests.h"
#include "tools/hotspot/qq_openapi.h"

using fuzz::check;

namespace {

class Hook : public TCAPIRequestDelegate {
 public:
  void cgiRequestDidResponse(TCAPIRequest&, const std::shared_ptr<APIResponse>&) override { ++answers; }
  std::optional<bool> cgiUploadRequestShouldBeginUploadingStorageRequest(TCAPIRequest&,
                                                                         const net::URLRequest& r) override {
    storage.push_back(r);
    return false;
  }
  std::optional<bool> cgiDownloadRequestShouldBeginDownloadingStorageRequest(
      TCAPIRequest&, const net::URLRequest& r) override {
    storage.push_back(r);
    return false;
  }
  int answers = 0;
  std::vector<net::URLRequest> storage;
};

// A ticket value as the kit takes it: a string, or a number's decimal form.
std::optional<std::string> text(const base::Value& v) {
  if (v.isString()) return v.str();
  if (v.isNumber() && !v.isBool()) return v.description();
  return std::nullopt;
}

bool noLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const bool download = data[0] & 1;
  const auto reply = RezevazRequest::parseJsonResponse(base::Data(data + 1, size - 1));
  auto response = std::make_shared<APIResponse>();
  response->retCode = reply.error ? 1 : 0;
  if (reply.result.isDictionary()) response->jsonResponse = reply.result.dictionary()->mutableCopy();
  const base::Value answer = response->jsonResponse ? base::Value(response->jsonResponse) : base::Value();
  const base::Value& ticket = answer["data"];
  const bool zero = !reply.error && answer["ret"].isNumber() && !answer["ret"].isBool() &&
                    answer["ret"].longLongValue() == 0 && ticket.isDictionary();

  auto hook = std::make_shared<Hook>();
  const std::string file = "\x89PNG\r\n\x1a\n a picture of forty bytes, more or less";
  std::shared_ptr<TCAPIRequest> request;
  if (download) {
    auto r = std::make_shared<WeiYun_download_photo_GET>();
    r->setParam_file_id(base::Value("f1"));
    request = r;
  } else {
    auto r = std::make_shared<WeiYun_upload_photo_GET>();
    r->setParam_sha(base::Value(base::hexEncode(security::sha1(file))));
    r->setParamUploadData(base::Data(file));
    request = r;
  }
  request->setCallback(hook);
  check(request->tryLoad());
  request->apiBaseDidResponse(nullptr, response);
  check(hook->answers == 1 && request->state() == TCAPIRequest::kAnswered);
  check(hook->storage.size() <= 1);
  if (hook->storage.empty()) return 0;
  check(zero);

  const net::URLRequest& storage = hook->storage[0];
  const std::string url = storage.url.absoluteString();
  check(storage.url.scheme() == "http" && noLineBreak(url));
  for (const auto& [name, value] : storage.headers) check(noLineBreak(name) && noLineBreak(value));
  if (download) {
    const auto host = text(ticket["dl_svr_host"]), port = text(ticket["dl_svr_port"]);
    const auto path = text(ticket["dl_encrypt_url"]);
    const auto cookieName = text(ticket["dl_cookie_name"]), cookieValue = text(ticket["dl_cookie_value"]);
    check(host && port && path && cookieName && cookieValue);
    check(url == "http://" + *host + ":" + *port + "/ftn_handler/" + *path + "/");
    check(base::lowercaseString(storage.url.host()) == base::lowercaseString(*host));
    size_t cookies = 0;
    for (const auto& [name, value] : storage.headers)
      if (name == "Cookie") {
        ++cookies;
        check(value == *cookieName + "=" + *cookieValue && value.find(';') == std::string::npos);
      }
    check(cookies == 1);
  } else {
    const auto host = text(ticket["host"]);
    check(host && url == "http://" + *host + "/ftn_handler");
    check(base::lowercaseString(storage.url.host()) ==
          base::lowercaseString(host->substr(0, host->find(':'))));
    const auto frame = hotspot::qqstorage::readUploadFrame(storage.body);
    check(frame.has_value());
    const auto key = hexDataFromString(text(ticket["csum"]).value_or("x"));
    check(key && frame->key.substr(0, std::min(key->size(), frame->key.size())) ==
                     key->substr(0, frame->key.size()));
    check(frame->sha1 == security::sha1(file) && frame->total == file.size() && frame->offset == 0);
    check(frame->chunk == file);
  }
  return 0;
}
