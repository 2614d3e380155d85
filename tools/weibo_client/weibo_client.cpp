/*
 * Plays the Weibo client app for the app's kit. install() puts the client in a process-wide shared
 * instance and registers a handler for its probe schemes. Every URL opened in it goes through
 * handle(), which picks request or response by prefix, reads the pasteboard items for the URL's id
 * and appends one Received. An accepted or refused request gets a response dictionary archived
 * onto a response pasteboard and a callback URL passed to held_, which may hold it.
 * requestFromClient() writes the same three items the other way, and every call expects the main
 * thread.
 */
#include "tools/weibo_client/weibo_client.h"

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/security/digest.h"
#include "platform/security/uuid.h"

namespace weiboclient {
namespace {

constexpr const char* kRegistryPasteboard = "weibosdk_registed_apps";
// 12 << 20 is 12582912 bytes, the largest archive handed to the unarchiver.
constexpr size_t kMaxItemBytes = 12 << 20;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxThumbBytes = 32768;
// Thirty days in seconds (2592000), added to now for a token's expirationDate.
constexpr double kTokenLifetime = 30 * 24 * 3600;

// install() sets it, uninstall() resets it and installed() only peeks, so the handler's weak
// pointer decides whether a URL still reaches a client.
constinit base::SharedInstance<WeiboClient> gClient{base::SharedScope::kPlatform};

bool systemSevenOrLater() {
  return device::Environment::shared().systemMajorVersion() >= 7;
}

std::string pasteboardName(const std::string& type, const std::string& id) {
  // For type "request" this gives "weibosdk_request_" followed by the 32 upper-case hex digits of
  // the id's 16-byte MD5.
  return "weibosdk_" + type + "_" + base::hexEncode(security::md5(id), base::HexCase::Upper);
}

std::shared_ptr<device::Pasteboard> board(const std::string& type, const std::string& id, bool create) {
  // From system 7 on, type, id and create are ignored and every exchange shares the general
  // pasteboard.
  if (systemSevenOrLater()) return device::Pasteboard::general();
  return device::Pasteboard::withName(pasteboardName(type, id), create);
}

// The URL's query value, unescaped; empty when absent.
std::string queryValue(const std::string& url, const std::string& name) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return {};
  // Only the first '=' splits a part, parts without one are skipped, and the first part whose name
  // matches wins.
  for (const auto& part : base::componentsSeparatedByString(url.substr(q + 1), "&")) {
    const size_t eq = part.find('=');
    if (eq != std::string::npos && part.substr(0, eq) == name)
      return base::percentUnescapeLenient(part.substr(eq + 1));
  }
  return {};
}

// The dictionary archived in an item from the app; nil when it is no bounded archive of plain values.
base::Value unarchive(const base::Value& item) {
  // Data that is not data or exceeds the cap is dropped unread; a root that is not a dictionary
  // also comes back nil.
  if (!item.isData() || item.data().size() > kMaxItemBytes) return {};
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(
      item.data(), base::UnarchiveLimits{.allowedClasses = std::set<std::string>{}, .maxDepth = kMaxDepth});
  return root.isDictionary() ? root : base::Value();
}

struct Items {
  base::Value object, app;
  std::string version;
};

// A missing pasteboard gives empty Items; each item is tested for the three keys in this order,
// and a later item with the same key overwrites an earlier one.
Items readItems(const std::shared_ptr<device::Pasteboard>& pasteboard) {
  Items items;
  if (!pasteboard) return items;
  for (const auto& item : pasteboard->items()) {
    if (auto it = item.find("transferObject"); it != item.end())
      items.object = unarchive(it->second);
    else if (auto it = item.find("app"); it != item.end())
      items.app = unarchive(it->second);
    else if (auto it = item.find("sdkVersion"); it != item.end())
      items.version = it->second.isData() ? it->second.data().str() : it->second.str();
  }
  return items;
}

// A missing or non-string value reads as "", so callers test emptiness instead of presence.
std::string text(const base::Value& dict, const char* key) {
  const base::Value& v = dict[key];
  return v.isString() ? v.str() : std::string();
}

std::vector<device::Pasteboard::Item> itemsFor(const std::shared_ptr<base::Dictionary>& object) {
  auto app =
      base::Dictionary::create({{"name", "微博"}, {"appKey", "weibo-client"}, {"bundleID", kBundleId}});
  // The same three keys, in the order readItems() looks for them, with the client's own app
  // description.
  return {{{"transferObject",
            base::Value(*base::KeyedArchiver::archivedDataWithRootObject(base::Value(object)))}},
          {{"app", base::Value(*base::KeyedArchiver::archivedDataWithRootObject(base::Value(app)))}},
          {{"sdkVersion", base::Value(base::Data(std::string(kSDKVersion)))}}};
}

// The registry is only opened, never created; a key counts as registered when it is the first key
// of any item there.
bool registered(const std::string& appKey) {
  auto registry = device::Pasteboard::withName(kRegistryPasteboard, false);
  if (!registry) return false;
  for (const auto& item : registry->items())
    if (!item.empty() && item.begin()->first == appKey) return true;
  return false;
}

}  // namespace

std::shared_ptr<WeiboClient> WeiboClient::install(Version version) {
  LW_DCHECK_MAIN_THREAD();
  auto client = std::make_shared<WeiboClient>();
  gClient.set(client);
  // Basic answers "weiboapp" only, SDK21 adds "weibosdk" and SDK25 adds "weibosdk2.5" as well.
  std::vector<std::string> schemes = {"weiboapp"};
  if (version != Version::Basic) schemes.push_back("weibosdk");
  if (version == Version::SDK25) schemes.push_back("weibosdk2.5");
  // The handler holds a weak pointer so it does not keep a removed or replaced client alive; URLs
  // arriving after that are dropped.
  std::weak_ptr<WeiboClient> weak = client;
  device::InstalledApps::shared().install(
      {kBundleId, schemes, [weak](const std::string& url, const std::string& source) {
         if (auto c = weak.lock()) c->handle(url, source);
       }});
  return client;
}

void WeiboClient::uninstall() {
  LW_DCHECK_MAIN_THREAD();
  device::InstalledApps::shared().uninstall(kBundleId);
  gClient.reset();
}

std::shared_ptr<WeiboClient> WeiboClient::installed() {
  LW_DCHECK_MAIN_THREAD();
  return gClient.peek();
}

void WeiboClient::handle(const std::string& url, const std::string& source) {
  LW_DCHECK_MAIN_THREAD();
  Received r;
  r.url = url;
  r.source = source;
  r.id = queryValue(url, "id");
  if (url.starts_with("weibosdk://request?"))
    handleRequest(r);
  else if (url.starts_with("weibosdk://response?"))
    handleResponse(r);
  else
    r.kind = "other";
  received_.push_back(std::move(r));
}

std::string WeiboClient::check(Received& r, const base::Dictionary& object) const {
  LW_DCHECK_MAIN_THREAD();
  // Checks run in order: key, registration, then per class. An authorisation only needs a redirect
  // address, and any class other than authorisation and share passes here.
  if (r.appKey.empty()) return "no app key";
  if (!registered(r.appKey)) return "the app key is not registered";
  if (r.className == "WBAuthorizeRequest") {
    if (r.redirectURI.empty()) return "no redirect address";
    return {};
  }
  if (r.className != "WBSendMessageToWeiboRequest") return {};
  const base::Value& message = object.valueForKey("message");
  if (text(message, "__class") != "WBMessageObject") return "no message";
  const base::Value& media = message["mediaObject"];
  // With a media object, it must be a web page with title and address and a thumbnail of at most
  // 32768 bytes; without one, text or an image is enough.
  if (!media.isNil()) {
    if (text(media, "__class") != "WBWebpageObject") return "not a web page";
    r.title = text(media, "title");
    r.webpageUrl = text(media, "webpageUrl");
    r.thumbBytes = media["thumbnailData"].isData() ? media["thumbnailData"].data().size() : 0;
    if (r.title.empty() || r.webpageUrl.empty()) return "a web page without title or address";
    if (r.thumbBytes > kMaxThumbBytes) return "the thumbnail is too large";
  } else if (text(message, "text").empty() && message["imageObject"].isNil()) {
    return "an empty message";
  }
  return {};
}

void WeiboClient::handleRequest(Received& r) {
  LW_DCHECK_MAIN_THREAD();
  r.kind = "request";
  Items items = readItems(board("request", r.id, false));
  // Refusing here returns before any response is written or opened.
  if (!items.object.isDictionary() || text(items.object, "requestID") != r.id) {
    r.refusal = "no request with that id";
    return;
  }
  r.hadObject = true;
  const base::Dictionary& object = *items.object.dictionary();
  r.className = text(items.object, "__class");
  r.scope = text(items.object, "scope");
  r.redirectURI = text(items.object, "redirectURI");
  r.appKey = text(items.app, "appKey");
  r.appName = text(items.app, "name");
  r.bundleID = text(items.app, "bundleID");
  if (r.appKey.empty()) {
    r.refusal = "no app key";
    return;
  }

  // Maps each taken request class to its response class and the status used when check() refuses
  // it; the map is never destroyed.
  static const auto& kAnswers = *new const std::map<std::string, std::pair<std::string, long>>{
      {"WBAuthorizeRequest", {"WBAuthorizeResponse", -3}},
      {"WBSendMessageToWeiboRequest", {"WBSendMessageToWeiboResponse", -8}},
      {"WBPaymentRequest", {"WBPaymentResponse", -99}},
  };
  auto answer = kAnswers.find(r.className);
  // Starts from setStatus(); after setStatus(5) an accepted share is answered 5 and carries no
  // credentials.
  long status = status_;
  std::string responseClass = "WBBaseResponse";
  if (answer == kAnswers.end()) {
    r.refusal = "a class the client does not take";
    status = -99;
  } else {
    responseClass = answer->second.first;
    r.refusal = check(r, object);
    if (!r.refusal.empty()) status = answer->second.second;
  }
  r.accepted = r.refusal.empty();

  const std::string responseID = security::newUuidString();
  auto response = base::Dictionary::create({{"__class", base::Value(responseClass)},
                                            {"responseID", base::Value(responseID)},
                                            {"requestID", base::Value(r.id)},
                                            {"statusCode", base::Value(static_cast<long long>(status))}});
  if (status == 0 && r.accepted) {
    // An authorisation gets "userID" at the top level, a share gets "authResponse.userID", and a
    // payment gets no credentials.
    const std::string prefix = responseClass == "WBAuthorizeResponse" ? "" : "authResponse.";
    if (responseClass != "WBPaymentResponse") {
      response->setObject(base::Value(kClientUserID), base::Value(prefix + "userID"));
      response->setObject(base::Value(kClientAccessToken), base::Value(prefix + "accessToken"));
      response->setObject(base::Value::date(base::now() + kTokenLifetime),
                          base::Value(prefix + "expirationDate"));
    }
  }
  // Created if absent and made persistent so it outlasts this process's use of it until the app
  // reads it.
  auto out = board("response", responseID, true);
  out->setPersistent(true);
  out->setItems(itemsFor(response));
  r.statusCode = status;
  r.reply = base::format("wb%@://response?id=%@&sdkversion=%@", r.appKey, responseID, kSDKVersion);
  // held_ may defer the opening while answers are held; replyOpened keeps what open() returned.
  r.replyOpened = held_.open(r.reply, kBundleId);
}

void WeiboClient::handleResponse(Received& r) {
  LW_DCHECK_MAIN_THREAD();
  r.kind = "response";
  Items items = readItems(board("response", r.id, false));
  // A response is only read and recorded, never checked or answered.
  if (!items.object.isDictionary() || text(items.object, "responseID") != r.id) {
    r.refusal = "no response with that id";
    return;
  }
  r.hadObject = true;
  r.accepted = true;
  r.className = text(items.object, "__class");
  // The archived integer is narrowed to long for the record.
  r.statusCode = static_cast<long>(items.object["statusCode"].longLongValue());
  r.requestID = text(items.object, "requestID");
  r.appKey = text(items.app, "appKey");
  r.bundleID = text(items.app, "bundleID");
}

std::optional<std::string> WeiboClient::requestFromClient(const std::string& appKey, Request request) {
  LW_DCHECK_MAIN_THREAD();
  const std::string id = security::newUuidString();
  // ProvideMessage maps to its class; every other request uses the class the kit does not know.
  const char* cls =
      request == Request::ProvideMessage ? "WBProvideMessageForWeiboRequest" : kUnknownRequestClass;
  auto object = base::Dictionary::create({{"__class", cls}, {"requestID", base::Value(id)}});
  auto out = board("request", id, true);
  out->setPersistent(true);
  out->setItems(itemsFor(object));
  const std::string url = base::format("wb%@://request?id=%@&sdkversion=%@", appKey, id, kSDKVersion);
  // The request items stay on the pasteboard even when no app opens the URL.
  if (!device::InstalledApps::shared().openURL(url, kBundleId)) return std::nullopt;
  return id;
}

std::string WeiboClient::describe(const Received& r) {
  LW_DCHECK_MAIN_THREAD();
  // An empty class name prints as "-".
  std::string line = r.kind + " " + (r.className.empty() ? "-" : r.className) + " id " + r.id;
  if (r.kind == "request" && r.hadObject)
    line += base::format(" from %@ (%@)", r.appKey, r.bundleID) +
            (r.title.empty() ? ""
                             : base::format(" \"%@\" %@ thumbnail %@ bytes", r.title, r.webpageUrl,
                                            static_cast<unsigned long>(r.thumbBytes)));
  if (r.kind == "response" && r.hadObject)
    line += base::format(" status %@ for %@", static_cast<long long>(r.statusCode), r.requestID);
  if (!r.refusal.empty()) line += ", refused: " + r.refusal;
  // Only requests that got past the id and app key checks have a reply.
  if (!r.reply.empty())
    line += base::format(", answered status %@%@", static_cast<long long>(r.statusCode),
                         r.replyOpened ? "" : " (the app did not open)");
  return line;
}

}  // namespace weiboclient
