// The QQ client's side of a login: the probe ladders and the login request's answer.
#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/pasteboard.h"
#include "tools/qq_client/qq_client.h"

namespace qqclient {

namespace {

// The QQ probe schemes in version order; loginSchemesFor takes the first `qq` of them, so version
// 3 answers "mqq", "mqqOpensdkSSoLogin" and "mqqopensdkapiV2".
constexpr const char* kQQLadder[] = {"mqq",    "mqqOpensdkSSoLogin", "mqqopensdkapiV2",
                                     "mqqwpa", "mqqopensdkapiV3",    "wtloginmqq2"};
constexpr const char* kQZoneLadder[] = {"mqzone", "mqzoneopensdk", "mqzoneopensdkapi", "mqzoneopensdkapi19",
                                        "mqzoneopensdkapiV2"};
constexpr const char* kNamedType = "qzappDataType";
// On the general pasteboard the request's type is this prefix plus the callback scheme: app id
// "100" gives scheme "rezevaz100" and type "com.rezevaz.rezevaz100".
constexpr const char* kGeneralTypePrefix = "com.rezevaz.";
// Larger stored data is not unarchived, so the request stays empty and the login is refused as
// "request unreadable".
constexpr size_t kMaxRequestBytes = 64 * 1024;

// An absent key reads as "", so the checks treat a missing field and an empty one alike.
std::string field(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

std::vector<std::string> loginSchemesFor(int qq, int qzone) {
  std::vector<std::string> schemes;
  // Versions past a ladder's length are capped and zero or negative give none: qq 8, qzone 0
  // yields all six QQ schemes and no QZone one.
  for (int v = 1; v <= qq && v <= 6; ++v) schemes.push_back(kQQLadder[v - 1]);
  for (int v = 1; v <= qzone && v <= 5; ++v) schemes.push_back(kQZoneLadder[v - 1]);
  return schemes;
}

std::shared_ptr<QQClient> QQClient::installVersions(int qq, int qzone, std::vector<std::string> schemes) {
  LW_DCHECK_MAIN_THREAD();
  // A ladder scheme already in `schemes` is not added twice, and the given schemes keep their
  // place ahead of the ladder's.
  for (auto& s : loginSchemesFor(qq, qzone))
    if (std::find(schemes.begin(), schemes.end(), s) == schemes.end()) schemes.push_back(s);
  return install(std::move(schemes));
}

bool QQClient::handleLogin(const std::string& url, const std::string& source) {
  LW_DCHECK_MAIN_THREAD();
  auto parsed = base::URL::parse(url);
  // The scheme is matched case-insensitively, the host exactly; false means the URL is not a login
  // and nothing is recorded.
  if (!parsed || base::compareCaseInsensitive(parsed->scheme(), "mqqOpensdkSSoLogin") != 0 ||
      parsed->host() != "SSoLogin")
    return false;
  Login login;
  login.url = url;
  login.source = source;
  // "/rezevaz100/key" splits into "", "rezevaz100" and "key"; any other count leaves scheme and
  // key empty, which refuses the login and sends no reply.
  auto parts = base::componentsSeparatedByString(parsed->path(), "/");
  if (parts.size() == 3) {
    login.callbackScheme = parts[1];
    login.pasteboardKey = parts[2];
  }
  // Only the exact query "generalpastboard=1" selects the general pasteboard; a missing or
  // different query means the named one.
  login.general = parsed->query().value_or("") == "generalpastboard=1";
  base::Value stored;
  std::shared_ptr<device::Pasteboard> named;
  const std::string generalType = kGeneralTypePrefix + login.callbackScheme;
  if (login.general) {
    stored = device::Pasteboard::general()->valueForType(generalType);
  } else if (!login.pasteboardKey.empty()) {
    named = device::Pasteboard::withName(login.pasteboardKey, false);
    // `named` stays null when no pasteboard has that name; the login is then refused as having no
    // request.
    if (named) stored = named->valueForType(kNamedType);
  }
  if (stored.isData() && stored.data().size() <= kMaxRequestBytes) {
    base::UnarchiveLimits limits;
    // With no allowed classes and a depth of 4 only property-list values are decoded; non-string
    // keys or values are dropped below.
    limits.allowedClasses = std::set<std::string>{};
    limits.maxDepth = 4;
    base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(stored.data(), limits);
    if (const base::Dictionary* d = root.dictionary())
      d->enumerate([&](const base::Value& k, const base::Value& v) {
        if (k.isString() && v.isString()) login.request[k.str()] = v.str();
        return true;
      });
  }
  const std::string appId = field(login.request, "app_id");
  // The first failing check gives the refusal, so a request with a wrong scheme and a wrong client
  // id reports only the scheme.
  if (login.callbackScheme.empty() || (!login.general && !named))
    login.refusal = "no request";
  else if (login.request.empty())
    login.refusal = "request unreadable";
  else if (appId.empty() || login.callbackScheme != "rezevaz" + appId)
    login.refusal = "scheme is not the app's";
  else if (field(login.request, "client_id") != appId)
    login.refusal = "client id differs";
  else if (field(login.request, "response_type") != "token")
    login.refusal = "not a token request";
  else if (field(login.request, "app_name").empty() || field(login.request, "bundleid").empty())
    login.refusal = "no app name";

  // Without a callback scheme there is nowhere to reply: the login is recorded with an empty
  // reply.
  if (!login.callbackScheme.empty()) {
    auto reply = base::Dictionary::create();
    // A refusal outranks the set answer, so a refused login gets {"error": ...} even when a cancel
    // or grant is set.
    if (!login.refusal.empty()) {
      reply->setObject(base::Value(login.refusal), base::Value("error"));
    } else if (loginAnswer_.cancel) {
      reply->setObject(base::Value("YES"), base::Value("user_cancelled"));
    } else {
      for (const auto& [k, v] : loginAnswer_.grant)
        if (!v.empty()) reply->setObject(base::Value(v), base::Value(k));
    }
    auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(reply));
    if (login.general) {
      if (loginAnswer_.leaveGeneralPasteboardEmpty)
        device::Pasteboard::general()->setItems({});  // the request read, nothing in its place
      else
        device::Pasteboard::general()->setData(*data, generalType);
    } else if (named) {
      if (loginAnswer_.dropNamedPasteboard) {
        named->setItems({});
        // Clearing and removing the board makes the app find neither request nor reply under the
        // key.
        device::Pasteboard::remove(login.pasteboardKey);
      } else {
        named->setData(*data, kNamedType);
      }
    }
    login.reply =
        base::format("%@://qzapp/sso/0?generalpastboard=%@", login.callbackScheme, login.general ? "1" : "0");
    // `replyOpened` is what held_.open returns; while answers are held the URL waits for
    // releaseAnswers().
    login.replyOpened = held_.open(login.reply, kBundleId);
  }
  // Every login URL is recorded, refused or taken, and true is returned.
  logins_.push_back(std::move(login));
  return true;
}

std::string QQClient::describe(const Login& login) {
  LW_DCHECK_MAIN_THREAD();
  std::string line = base::format("login for %@ on the %@ pasteboard", login.callbackScheme,
                                  login.general ? "general" : "named");
  line += login.refusal.empty() ? ", taken" : ", refused (" + login.refusal + ")";
  // A login has no reply only when it had no callback scheme.
  if (login.reply.empty()) return line + ", not answered";
  return line + (login.replyOpened ? ", answered" : ", answered (the app did not open)");
}

}  // namespace qqclient
