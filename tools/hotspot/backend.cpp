/*
 * Serves the accounts, portal, campaign and configuration roles of the hotspot world's back end.
 * handle() records every request and works out the caller from X-CLIENT-ID and a signed APIV3
 * Authorization header. It then dispatches by role, path and method to handlers that answer JSON
 * carrying the service's own status. mu_ guards the SMS codes, sessions, seen nonces, each user's
 * online devices, gateway tokens and passed MACs. Accounts, missions and invitations live in the
 * AccountStore. A log-in issues the sid and session key that later signatures use. startNetwork or
 * a WeChat apply issues a one-use token, redeemToken turns it into a passed MAC, and takeOffline
 * undoes both.
 */
#include "tools/hotspot/backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/collections.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tools/hotspot/ad_picture.h"
#include "tools/hotspot/form.h"

namespace hotspot {

namespace {

using base::Value;

// The process clock (base::now()), so that in a run on the virtual clock the back end's times are the
// phone's.
int64_t nowMillis() {
  // Floors to whole milliseconds.
  return static_cast<int64_t>(std::floor(base::now() * 1000));
}

// A moment as the service shows it to people: local time, "2015-06-01 08:30:00".
std::string localTimeText(int64_t millis) {
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm local{};
  char text[32] = "";
  // If localtime_r fails, the text stays empty.
  if (localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string randomHex(size_t bytes) {
  return base::hexEncode(security::randomBytes(bytes));
}

std::string randomDigits(size_t count) {
  std::string out;
  // The digits are drawn one at a time and may start with zero, so the code is kept as text.
  for (size_t i = 0; i < count; ++i) out += static_cast<char>('0' + security::random32() % 10);
  return out;
}

bool allDigits(std::string_view s, size_t maxLength = 19) {
  // Rejects the empty string and anything longer than maxLength; a sign, a space or a dot fails.
  return !s.empty() && s.size() <= maxLength && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<install time>-<32 upper-case hex digits>", the device id the app sends.
bool isDeviceId(std::string_view s) {
  size_t dash = s.find('-');
  // The install-time part may have up to 20 digits. The first dash splits the text, so a second
  // dash falls in the hex part and fails it.
  if (dash == std::string_view::npos || !allDigits(s.substr(0, dash), 20)) return false;
  std::string_view uuid = s.substr(dash + 1);
  return uuid.size() == 32 && uuid.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// Lower case with ":" separators, so that "AA-BB-…" and "aa:bb:…" name one device.
std::string normaliseMac(std::string_view s) {
  // Only the case and the separators change; nothing is validated here.
  std::string out(s);
  for (char& c : out) {
    if (c == '-') c = ':';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool isMacAddress(std::string_view s) {
  // Needs six two-digit hex groups with separators at positions 2, 5, 8, 11 and 14. Each separator
  // may be ':' or '-', mixed freely, so "aa:BB-cc:dd:ee:ff" passes.
  if (s.size() != 17) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

namespace {

HttpResponse reply(int httpStatus, int status, std::string_view message, Value data = Value(),
                   std::initializer_list<std::pair<Value, Value>> extra = {}) {
  // The body has status, message, then the extras, then data. The extras are set after message, so
  // an extra "message" replaces "ok", as completeMission does for a repeat.
  auto body = base::Dictionary::create({{"status", status}, {"message", message}});
  for (const auto& [k, v] : extra) body->setObject(v, k);
  if (!data.isNil()) body->setObject(data, "data");
  auto text = JSONCodecSerializing::JSONString(Value(body));
  // If serialising fails, the body is "{}".
  return HttpResponse::json(httpStatus, text.value_or("{}"));
}

HttpResponse ok(Value data = Value(), std::initializer_list<std::pair<Value, Value>> extra = {}) {
  return reply(200, 200, "ok", std::move(data), extra);
}

// A request the service cannot read.
HttpResponse badRequest(std::string_view message) {
  return reply(400, 400, message);
}

// A well-formed request the service turns down: HTTP 200 with the service's own status.
HttpResponse refuse(int status, std::string_view message) {
  return reply(200, status, message);
}

HttpResponse notLoggedIn() {
  return refuse(401, "请先登录");
}

struct Decrypted {
  std::string keyText;
  FormFields fields;
};

// Reads an encrypted call: "encryptkey" is the RSA-encrypted key text (the Base64 of 16 AES key
// bytes), "data" the AES-encrypted plain parameter text.
std::optional<Decrypted> decrypt(const security::testonly::RsaKeyPair& key, const FormFields& form,
                                 std::string* why) {
  auto data = field(form, "data");
  auto encryptkey = field(form, "encryptkey");
  // Each failure fills *why, which must not be null, and yields none; the comma expression sets
  // the text before the return.
  if (!data || !encryptkey) return *why = "missing data or encryptkey", std::nullopt;
  auto rsa = base::base64Decode(*encryptkey);
  if (!rsa) return *why = "encryptkey is not Base64", std::nullopt;
  auto keyText = key.decrypt(*rsa);
  if (!keyText) return *why = "encryptkey does not decrypt", std::nullopt;
  auto keyBytes = base::base64Decode(*keyText);
  // The RSA plain text is itself Base64 and must decode to exactly 16 bytes, an AES-128 key.
  if (!keyBytes || keyBytes->size() != 16) return *why = "the key is not 16 bytes", std::nullopt;
  auto cipher = base::base64Decode(*data);
  if (!cipher) return *why = "data is not Base64", std::nullopt;
  auto plain = security::aes128EcbDecrypt(*cipher, *keyBytes);
  if (!plain) return *why = "data does not decrypt", std::nullopt;
  // The values inside are form-escaped, as in a form body.
  return Decrypted{*keyText, parseForm(*plain)};
}

std::string encryptFor(const std::string& keyText, const std::string& plain) {
  auto keyBytes = base::base64Decode(keyText);
  // A bad key or a failed encryption yields an empty text rather than an error.
  auto cipher = security::aes128EcbEncrypt(plain, keyBytes.value_or(""));
  return base::base64Encode(cipher.value_or(""));
}

}  // namespace

// Appends "<mobile> <code>" to the SMS inbox file, a regular file only (a link, FIFO or device at the
// path is not written); a failure is logged, the code stays good.
void appendSms(const std::string& path, const std::string& mobile, const std::string& code) {
  std::string line = mobile + " " + code + "\n";
  // O_NOFOLLOW refuses a symbolic link at the path, and O_NONBLOCK keeps a FIFO from blocking the
  // open. A newly made file is readable and writable by its owner only (0600).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st;
  // The fstat check rejects anything but a regular file before writing, and a short write counts
  // as a failure.
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) base::logf(base::LogLevel::Error, "hotspot: cannot append to %@", path);
}

std::optional<std::string> latestSmsCode(const std::string& inboxPath, const std::string& mobile) {
  std::ifstream in(inboxPath);
  std::optional<std::string> latest;
  std::string number, code;
  // Reads pairs of whitespace-separated words. The last pair for the number wins, and a missing
  // file gives none.
  while (in >> number >> code)
    if (number == mobile) latest = code;
  return latest;
}

const char* roleName(Role role) {
  switch (role) {
    case Role::Accounts:
      return "accounts";
    case Role::Portal:
      return "portal";
    case Role::Campaign:
      return "campaign";
    case Role::Config:
      return "config";
    case Role::Probe:
      return "probe";
    case Role::Gateway:
      return "gateway";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

// What the headers establish: the device, and the user when a valid signature came with them.
struct Backend::Caller {
  // Set only when X-CLIENT-ID has the install-time-dash-hex shape.
  std::optional<std::string> deviceId;
  // Set only when the sid, uid, signature and nonce of the Authorization header all check out.
  std::optional<int64_t> uid;
  bool badAuthorization = false;  // an "Authorization" that does not check out
};

Backend::Backend(Config config) : config_(std::move(config)), accounts_(config_.accounts) {
  // Without a store in the configuration, an in-memory one is made with ids from 10001. If that
  // fails too, accounts_ stays empty and account calls return 0 or none.
  if (!accounts_) {
    if (auto opened = AccountStore::open(":memory:", 10001)) accounts_ = opened.releaseValue();
  }
}

void Backend::setNodeServer(std::string host, int port) {
  std::lock_guard lock(mu_);
  nodeHost_ = std::move(host);
  nodePort_ = port;
}

void Backend::setGatewayOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  gatewayOrigin_ = std::move(origin);
}

void Backend::setCampaignOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  campaignOrigin_ = std::move(origin);
}

int64_t Backend::addAccount(const std::string& phone, const std::string& password, const std::string& nick) {
  std::lock_guard lock(mu_);
  return addAccountLocked(phone, password, nick);
}

int64_t Backend::addAccountLocked(const std::string& phone, const std::string& password,
                                  const std::string& nick) {
  // The caller holds mu_. An existing phone keeps its uid and gets the new password. A new phone
  // gets a nick of a fixed prefix plus its last four digits, so 13800001234 gives a nick ending in
  // "1234". Any store failure returns 0.
  if (!accounts_) return 0;
  if (auto existing = accountByPhone(phone)) {
    if (!accounts_->setPassword(existing->uid, password)) return 0;
    return existing->uid;
  }
  auto added = accounts_->add(
      phone, password, nick.empty() ? "用户" + phone.substr(phone.size() > 4 ? phone.size() - 4 : 0) : nick);
  if (!added) {
    base::logf(base::LogLevel::Error, "hotspot: cannot add the account %@: %@", phone,
               added.errorDescription());
    return 0;
  }
  const int64_t uid = added->uid;
  // Fills the account's device list up to maxDeviceCount. With a maximum of 3, the begin times are
  // now − 3 h, − 2 h and − 1 h, the MACs are 02:00:00:00:<uid % 256>:01 to :03, and each MAC is
  // already passed.
  if (config_.accountsStartFull) {
    // Other phones of the account, online for an hour each, the first one longest.
    auto& devices = online_[uid];
    int64_t now = nowMillis();
    for (int i = 0; i < config_.maxDeviceCount; ++i) {
      OnlineDevice d{base::format("%lld-%@", static_cast<long long>(now / 1000 - 86400 * (i + 1)),
                                  base::hexEncode(security::randomBytes(16), base::HexCase::Upper)),
                     "tq", base::format("02:00:00:00:%02x:%02x", static_cast<int>(uid % 256), i + 1),
                     now - 3600000LL * (config_.maxDeviceCount - i)};
      passedMacs_.insert(d.mac);
      devices.push_back(std::move(d));
    }
  }
  return uid;
}

bool Backend::hasAccount(const std::string& phone) {
  std::lock_guard lock(mu_);
  return accountByPhone(phone).has_value();
}

void Backend::advanceCodeClock(int64_t seconds) {
  std::lock_guard lock(mu_);
  codeClockOffset_ += seconds * 1000;
}

int64_t Backend::codeClockMillis() const {
  // Codes expire on this clock, which advanceCodeClock moves ahead so that expiry comes without
  // waiting. It reads codeClockOffset_ without locking, and its callers hold mu_.
  return nowMillis() + codeClockOffset_;
}

std::optional<std::string> Backend::lastSmsCode(const std::string& mobile) const {
  std::lock_guard lock(mu_);
  auto it = lastCode_.find(mobile);
  if (it == lastCode_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Backend::sessionForSid(const std::string& sid) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(sid);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.session;
}

bool Backend::isMacAuthorised(const std::string& mac) const {
  std::lock_guard lock(mu_);
  return passedMacs_.count(normaliseMac(mac)) > 0;
}

std::string Backend::wechatAuthCode(const std::string& mac) {
  std::lock_guard lock(mu_);
  std::string key = normaliseMac(mac);
  // Each normalised MAC gets one code, made on the first request and reused after that.
  // wechatCodes_ maps the code back so that /api/wxclient/apply can find the MAC.
  auto& code = wechatCodeFor_[key];
  if (code.empty()) {
    code = randomHex(12);
    wechatCodes_[code] = key;
  }
  return code;
}

Backend::Redemption Backend::redeemToken(const std::string& token, const std::optional<std::string>& mac) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return Redemption::Unknown;
  // The MAC is compared after normalising, so "AA-BB-…" matches a token issued for "aa:bb:…".
  // Without a MAC this check is skipped.
  if (mac && normaliseMac(*mac) != it->second.mac) return Redemption::WrongMac;
  // A token is used once: redeeming erases it and passes its MAC.
  GatewayToken t = std::move(it->second);
  tokens_.erase(it);
  passedMacs_.insert(t.mac);
  return Redemption::LetThrough;
}

std::string Backend::issueToken(GatewayToken token) {
  // The caller holds mu_. The token is 16 random bytes written as 32 hex digits.
  std::string text = randomHex(16);
  tokens_[text] = std::move(token);
  return text;
}

void Backend::takeOffline(const OnlineDevice& device) {
  // Removes the MAC from the passed set and drops the unredeemed user tokens of this device and
  // MAC. WeChat tokens have no uid, so they stay.
  passedMacs_.erase(device.mac);
  std::erase_if(tokens_, [&](const auto& entry) {
    return entry.second.uid && entry.second.clientId == device.clientId && entry.second.mac == device.mac;
  });
}

void Backend::record(Role role, const HttpRequest& request) {
  std::lock_guard lock(mu_);
  requests_.add(role, request);
}

std::vector<RecordedRequest> Backend::requests() const {
  std::lock_guard lock(mu_);
  return requests_.requests();
}

Backend::RequestWindow Backend::requestWindow() const {
  std::lock_guard lock(mu_);
  return {requests_.size(), requests_.heldBytes()};
}

std::vector<std::string> Backend::invitedPhones() {
  std::lock_guard lock(mu_);
  auto phones = accounts_->invitedPhones();
  return phones ? *phones : std::vector<std::string>{};
}

int64_t Backend::points(const std::string& phone) {
  std::lock_guard lock(mu_);
  auto account = accounts_->byPhone(phone);
  // An unknown phone and a store error both give 0 points.
  if (!account || !*account) return 0;
  auto earned = accounts_->points((*account)->uid);
  return earned ? *earned : 0;
}

std::vector<SpeedReport> Backend::speedReports() const {
  std::lock_guard lock(mu_);
  return speedReports_;
}

size_t Backend::requestCount(Role role, std::string_view path) const {
  std::lock_guard lock(mu_);
  return requests_.count(role, path);
}

void Backend::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

std::optional<Backend::Account> Backend::accountByPhone(const std::string& phone) {
  if (!accounts_) return std::nullopt;
  auto found = accounts_->byPhone(phone);
  if (!found) {
    base::logf(base::LogLevel::Error, "hotspot: cannot read the accounts: %@", found.errorDescription());
    return std::nullopt;
  }
  return *found;
}

// Returns the entry for id only when it is unused, matches both the code and the type, and has not
// passed its expiry on the code clock. The pointer points into codes_ and is used while mu_ is
// held.
Backend::SmsCode* Backend::validCode(const std::string& id, const std::string& code, int type) {
  auto it = codes_.find(id);
  if (it == codes_.end() || it->second.used || it->second.code != code || it->second.type != type ||
      codeClockMillis() > it->second.expiresAtMillis)
    return nullptr;
  return &it->second;
}

std::optional<int64_t> Backend::nonceValue(const std::string& nonce) {
  int64_t value = 0;
  // The whole text must parse: "123x", an empty string or a value beyond int64 gives none.
  if (auto [end, ec] = std::from_chars(nonce.data(), nonce.data() + nonce.size(), value);
      ec != std::errc() || end != nonce.data() + nonce.size())
    return std::nullopt;
  return value;
}

bool Backend::takeNonce(std::string key, int64_t atMillis) {
  const int64_t now = nowMillis();
  // A time more than kNonceWindowMillis from now, either way, is refused before anything is
  // stored.
  if (atMillis > now + kNonceWindowMillis || atMillis < now - kNonceWindowMillis) return false;
  // What left the window can no longer be replayed: it is forgotten.
  while (!seenNonces_.empty() && seenNonces_.begin()->first < now - kNonceWindowMillis)
    seenNonces_.erase(seenNonces_.begin());
  // seenNonces_ is ordered by time first, so the purge above works from the front. emplace fails
  // for a key and time already seen, which is a replay.
  return seenNonces_.emplace(atMillis, std::move(key)).second;
}

HttpResponse Backend::handle(Role role, const HttpRequest& r) {
  // The caller is worked out under mu_. The lock is released before dispatch because the handlers
  // lock it themselves.
  Caller caller;
  {
    std::lock_guard lock(mu_);
    // Every request is logged, including the ones refused below.
    requests_.add(role, r);
    if (auto id = r.header("X-CLIENT-ID"); id && isDeviceId(*id)) caller.deviceId = id;
    if (auto auth = r.header("Authorization")) {
      // " APIV3 app=…&sid=…&nonce=…&sig=…&device=18&uid=…", signed with the session of the sid.
      std::string_view text = *auth;
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      // Any Authorization header starts out bad and only a full match clears it, so a malformed
      // header is answered as not logged in rather than ignored.
      caller.badAuthorization = true;
      if (text.substr(0, 6) == "APIV3 ") {
        auto f = parsePlain(text.substr(6));
        auto app = field(f, "app"), sid = field(f, "sid"), nonce = field(f, "nonce"), sig = field(f, "sig"),
             device = field(f, "device"), uid = field(f, "uid");
        if (app == kAppName && device == kDeviceType && sid && nonce && allDigits(*nonce) && sig && uid &&
            allDigits(*uid)) {
          auto s = sessions_.find(*sid);
          // The signed text is the four fields in alphabetical order with no separators, such as
          // app=<app>device=18nonce=<nonce>sid=<sid>.
          std::string signedText = base::format("app=%@device=%@nonce=%@sid=%@", *app, *device, *nonce, *sid);
          // A signature that checks out is taken once, and only while its nonce's time is in the window:
          // a header read on the way and sent again is refused as an expired session.
          if (s != sessions_.end() && std::to_string(s->second.uid) == *uid &&
              base::hexEncode(security::hmacSha1(s->second.session, signedText)) == *sig &&
              takeNonce(*sid + "/" + *nonce, nonceValue(*nonce).value_or(0) / kNonceUnitsPerMillisecond)) {
            caller.uid = s->second.uid;
            caller.badAuthorization = false;
          }
        }
      }
    }
  }
  // The portal entry page a WeChat hotspot redirects to is for browsers: no device id needed.
  if (role == Role::Portal && r.path == "/" && (r.method == "GET" || r.method == "HEAD"))
    return HttpResponse::text(200, "<html><body>WeChat Wi-Fi</body></html>", "text/html; charset=utf-8");
  // The Probe and Gateway roles stop here with 404, so the switch below never reaches them.
  if (role != Role::Accounts && role != Role::Portal && role != Role::Campaign && role != Role::Config)
    return reply(404, 404, "not found");
  // Advertisement pictures are public files, fetched by the image cache without the app's headers.
  if (role == Role::Campaign && r.path.starts_with("/ads/") && (r.method == "GET" || r.method == "HEAD")) {
    // A name after "/ads/" that is not "<digits>-<digits>.png" gets 404.
    auto png = advertisementPicture(r.path.substr(5));
    if (!png) return reply(404, 404, "not found");
    return HttpResponse::text(200, std::move(*png), "image/png");
  }
  bool isLogin = role == Role::Accounts && r.path == "/v2/api/user/login";
  // Only log-in may come without a device id; the handlers below rely on caller.deviceId being
  // set.
  if (!isLogin && !caller.deviceId) return badRequest("missing or malformed X-CLIENT-ID");
  if (caller.badAuthorization) return notLoggedIn();
  switch (role) {
    case Role::Accounts:
      return accounts(r, caller);
    case Role::Portal:
      return portal(r, caller);
    case Role::Campaign:
      return campaign(r, caller);
    case Role::Config:
      return config(r, caller);
    case Role::Probe:
    case Role::Gateway:
      break;
  }
  return reply(404, 404, "not found");
}

// ---- Accounts

HttpResponse Backend::accounts(const HttpRequest& r, const Caller& caller) {
  const std::string& p = r.path;
  bool get = r.method == "GET", post = r.method == "POST";
  if (p == "/v2/api/user/info" && get) return userInfo(r);
  if (p == "/v2/api/user/valid" && post) return sendCode(r);
  if (p == "/v2/api/user/valid_check" && post) return checkCode(r);
  if (p == "/v2/api/user/mobile_signup" && post) return signUp(r);
  if (p == "/v2/api/user/reset" && post) return reset(r);
  if (p == "/v2/api/user/login" && post) return login(r);
  if (p == "/api/payment/pay" && post) return pay(r, caller);
  // A known path with the wrong method also falls through to 404.
  return reply(404, 404, "not found");
}

HttpResponse Backend::userInfo(const HttpRequest& r) {
  // The phone number comes from the "name" field of the query.
  auto name = field(parseForm(r.query), "name");
  if (!name || name->empty()) return badRequest("missing name");
  std::lock_guard lock(mu_);
  auto a = accountByPhone(*name);
  if (!a) return refuse(404, "该手机号未注册");
  return ok(base::Dictionary::create({{"uid", a->uid}, {"mobile", a->phone}, {"nick", a->nick}}));
}

HttpResponse Backend::sendCode(const HttpRequest& r) {
  auto f = parseForm(r.body);
  auto mobile = field(f, "mobile"), type = field(f, "type"), msg = field(f, "msg");
  // Needs exactly 11 digits: allDigits caps the length at 11 and the size check turns away shorter
  // numbers.
  if (!mobile || !allDigits(*mobile, 11) || mobile->size() != 11) return badRequest("bad mobile");
  // Type 1 asks for a sign-up code and type 2 for a reset code. msg must be one to four digits and
  // is not used further here.
  if (!type || (*type != "1" && *type != "2") || !msg || !allDigits(*msg, 4)) return badRequest("bad type");
  int t = std::atoi(type->c_str());
  std::lock_guard lock(mu_);
  auto a = accountByPhone(*mobile);
  // A sign-up code goes only to an unregistered number, and a reset code only to a registered one.
  if (t == 1 && a) return refuse(409, "该手机号已注册");
  if (t == 2 && !a) return refuse(404, "该手机号未注册");
  std::string id = randomHex(8), code = randomDigits(6);
  // Codes that can no longer be used are dropped, so the table stays as small as the live codes.
  std::erase_if(codes_, [&](const auto& entry) {
    return entry.second.used || codeClockMillis() > entry.second.expiresAtMillis;
  });
  // The code expires kSmsCodeLifetime seconds later on the code clock. lastCode_ keeps only the
  // newest code per number, for lastSmsCode.
  codes_[id] = SmsCode{*mobile, code, t, codeClockMillis() + kSmsCodeLifetime * 1000};
  lastCode_[*mobile] = code;
  base::logf(base::LogLevel::Info, "hotspot: SMS code for %@: %@", *mobile, code);
  if (!config_.smsLogPath.empty()) appendSms(config_.smsLogPath, *mobile, code);
  auto data = base::Dictionary::create({{"id", id}});
  // The uid appears only for a registered number, that is, with a reset code.
  if (a) data->setObject(a->uid, "uid");
  return ok(data, {{"success", true}});
}

HttpResponse Backend::checkCode(const HttpRequest& r) {
  auto f = parseForm(r.body);
  auto id = field(f, "id"), code = field(f, "code"), type = field(f, "type");
  if (!id || !code || !type) return badRequest("missing id, code or type");
  std::lock_guard lock(mu_);
  // Checking does not spend the code; signUp or reset marks it used. atoi turns a non-numeric type
  // into 0, which matches no code.
  if (!validCode(*id, *code, std::atoi(type->c_str()))) return refuse(403, "验证码错误");
  return ok(Value(), {{"success", true}});
}

HttpResponse Backend::signUp(const HttpRequest& r) {
  std::string why;
  auto d = decrypt(config_.key, parseForm(r.body), &why);
  if (!d) return badRequest(why);
  auto password = field(d->fields, "password"), id = field(d->fields, "id"), code = field(d->fields, "code"),
       app = field(d->fields, "app");
  if (!password || !id || !code || app != kAppName) return badRequest("missing password, id, code or app");
  // The length is counted in UTF-16 units, 6 to 16, and checked before taking the lock.
  if (const size_t n = base::utf16Length(*password); n < 6 || n > 16)
    return refuse(403, "密码长度应为6-16位");
  std::lock_guard lock(mu_);
  auto* sms = validCode(*id, *code, 1);
  if (!sms) return refuse(403, "验证码错误");
  // The number may have registered since the code was sent, so it is checked again.
  if (accountByPhone(sms->mobile)) return refuse(409, "该手机号已注册");
  const std::string mobile = sms->mobile;
  int64_t uid = addAccountLocked(mobile, *password, "");
  if (uid == 0) return reply(500, 500, "服务器错误");
  // The code is spent only once the account exists, so a store failure leaves it usable.
  sms->used = true;
  // In a hang-up scenario the account is made and the code spent, but the connection closes with
  // no answer; each one counts signUpAnswersToCut_ down.
  if (signUpAnswersToCut_ > 0) {
    --signUpAnswersToCut_;
    HttpResponse cut;
    cut.hangUp = true;
    return cut;
  }
  return ok(base::Dictionary::create({{"uid", uid}, {"mobile", mobile}}), {{"success", true}});
}

HttpResponse Backend::reset(const HttpRequest& r) {
  std::string why;
  auto d = decrypt(config_.key, parseForm(r.body), &why);
  if (!d) return badRequest(why);
  auto uid = field(d->fields, "uid"), id = field(d->fields, "id"), code = field(d->fields, "code"),
       password = field(d->fields, "password");
  if (!uid || !allDigits(*uid) || !id || !code || !password)
    return badRequest("missing uid, id, code or password");
  if (const size_t n = base::utf16Length(*password); n < 6 || n > 16)
    return refuse(403, "密码长度应为6-16位");
  std::lock_guard lock(mu_);
  auto* sms = validCode(*id, *code, 2);
  if (!sms) return refuse(403, "验证码错误");
  auto a = accountByPhone(sms->mobile);
  // A uid other than the account of the code's number gets the same refusal as a wrong code.
  if (!a || std::to_string(a->uid) != *uid) return refuse(403, "验证码错误");
  if (!accounts_->setPassword(a->uid, *password)) return reply(500, 500, "服务器错误");
  sms->used = true;
  return ok(base::Dictionary::create({{"uid", a->uid}}), {{"success", true}});
}

HttpResponse Backend::login(const HttpRequest& r) {
  std::string why;
  auto d = decrypt(config_.key, parseForm(r.body), &why);
  if (!d) return badRequest(why);
  auto name = field(d->fields, "name"), password = field(d->fields, "password"),
       device = field(d->fields, "device"), nonce = field(d->fields, "nonce"), app = field(d->fields, "app");
  if (!name || !password || device != kDeviceType || !nonce || !allDigits(*nonce) || app != kAppName)
    return badRequest("missing name, password, device, nonce or app");
  // A log-in is good within the window around its nonce (its time in milliseconds), once.
  std::lock_guard lock(mu_);
  const std::optional<int64_t> at = nonceValue(*nonce);
  // The replay key holds the name as well as the nonce, so one nonce used with two names counts as
  // two log-ins. This nonce is already in milliseconds, unlike the header's.
  if (!at || !takeNonce("login/" + *nonce + "/" + *name, *at)) return refuse(403, "请求已过期");
  if (!accounts_) return reply(500, 500, "服务器错误");
  auto checked = accounts_->check(*name, *password);
  if (!checked) return reply(500, 500, "服务器错误");
  const std::optional<Account>& a = *checked;
  if (!a) return refuse(403, "用户名或密码错误");
  // session is the HMAC key for later Authorization headers, and sid is its name; sessions_ only
  // ever grows here.
  std::string session = randomHex(16), sid = randomHex(12);
  sessions_[sid] = Session{session, a->uid};
  auto data = base::Dictionary::create({
      {"sid", sid},
      {"uid", a->uid},
      {"session", encryptFor(d->keyText, session)},
      {"device", kDeviceType},
      {"expire", std::to_string(nowMillis() / 1000 + 30 * 86400)},
      {"loginType", "mobile"},
      {"mobile", a->phone},
      {"app", kAppName},
      {"clientId", randomHex(8)},
      {"status", "1"},
      {"nick", a->nick},
      {"gender", "0"},
  });
  return ok(data, {{"success", true}});
}

HttpResponse Backend::pay(const HttpRequest& r, const Caller& caller) {
  // Only a signed caller may pay. The body must decrypt and name a product, amount and url, which
  // are not checked further; the prepay id is random.
  if (!caller.uid) return notLoggedIn();
  std::string why;
  auto d = decrypt(config_.key, parseForm(r.body), &why);
  if (!d) return badRequest(why);
  if (!field(d->fields, "product") || !field(d->fields, "amount") || !field(d->fields, "url"))
    return badRequest("missing product, amount or url");
  return ok(base::Dictionary::create({{"prepayId", "wx" + randomHex(12)}}));
}

// ---- Portal client

HttpResponse Backend::portal(const HttpRequest& r, const Caller& caller) {
  const std::string& p = r.path;
  bool get = r.method == "GET", post = r.method == "POST";
  // synclogin answers only whether the signature checked out.
  if (p == "/api/client/synclogin" && get) return caller.uid ? ok() : notLoggedIn();
  if (p == "/api/client/networkstatus" && get) return networkStatus(caller);
  if (p == "/api/client/startnetwork" && post) return startNetwork(r, caller);
  if (p == "/api/client/stopnetwork" && get) {
    if (!caller.uid) return notLoggedIn();
    std::lock_guard lock(mu_);
    auto& devices = online_[*caller.uid];
    // Drops only this device's entries, and takes each one offline so its MAC and tokens go too.
    std::erase_if(devices, [&](const OnlineDevice& d) {
      if (d.clientId != *caller.deviceId) return false;
      takeOffline(d);
      return true;
    });
    return ok();
  }
  if (p == "/api/wxclient/apply" && post) {
    auto auth = field(parseForm(r.body), "auth");
    if (!auth || auth->empty()) return badRequest("missing auth");
    std::lock_guard lock(mu_);
    auto code = wechatCodes_.find(*auth);
    if (code == wechatCodes_.end()) return refuse(403, "认证已失效");
    // The token carries the MAC behind the WeChat code and no uid, so takeOffline never drops it.
    std::string token = issueToken(GatewayToken{code->second, std::nullopt, *caller.deviceId});
    return ok(
        base::Dictionary::create({{"wifiLoginUrl", gatewayOrigin_ + "/wifidog/auth"}, {"netToken", token}}));
  }
  if (p == "/api/client/netspeedreport" && post) {
    auto f = parseForm(r.body);
    auto speed = field(f, "netspeed");
    // Allows only digits, '.', '-', 'e' and '+', so "1.5e3" passes and "fast" fails; the text is
    // never parsed as a number.
    if (!speed || speed->empty() || speed->find_first_not_of("0123456789.-e+") != std::string::npos)
      return badRequest("bad netspeed");
    // These fields must be present, but only netspeed and content are kept.
    for (const char* name : {"content", "cpu", "memory", "sdcard", "wifiquality", "wifispeed"})
      if (!field(f, name)) return badRequest(base::format("missing %s", name));
    std::lock_guard lock(mu_);
    speedReports_.push_back({*speed, *field(f, "content")});
    return ok();
  }
  if (p == "/api/client/proxynodeinfo" && post) {
    auto node = field(parseForm(r.body), "proxyNode");
    if (!node) return badRequest("missing proxyNode");
    // Only the configured proxy node is known.
    if (*node != config_.proxyNode) return refuse(404, "未知网点");
    return ok(base::Dictionary::create({{"name", "环回网点"},
                                        {"code", config_.proxyNode},
                                        {"qqGroup", "100000001"},
                                        {"serviceqq", "800000001、800000002"},
                                        {"customerPhone", "4000000000"},
                                        {"saleAddress", "本地服务台"},
                                        {"salePhone", "4000000001"}}));
  }
  return reply(404, 404, "not found");
}

HttpResponse Backend::networkStatus(const Caller& caller) {
  if (!caller.uid) return notLoggedIn();
  std::lock_guard lock(mu_);
  auto list = base::Array::create();
  // operator[] makes an empty list for a user with none, so the answer then has an empty
  // onlinedevices array.
  for (const auto& d : online_[*caller.uid])
    list->addObject(base::Dictionary::create(
        {{"clientId", d.clientId}, {"method", d.method}, {"beginTime", localTimeText(d.beginTime)}}));
  return ok(base::Dictionary::create({{"maxdevicecount", config_.maxDeviceCount}, {"onlinedevices", list}}));
}

HttpResponse Backend::startNetwork(const HttpRequest& r, const Caller& caller) {
  if (!caller.uid) return notLoggedIn();
  auto f = parseForm(r.body);
  auto gwId = field(f, "gw_id"), port = field(f, "gw_port"), address = field(f, "gw_address"),
       mac = field(f, "mac");
  if (!gwId || gwId->empty() || !port || !allDigits(*port, 5) || !address || address->empty() || !mac ||
      !isMacAddress(*mac))
    return badRequest("bad gateway parameters");
  auto offClient = field(f, "off_client");
  std::string deviceMac = normaliseMac(*mac);
  std::lock_guard lock(mu_);
  auto& devices = online_[*caller.uid];
  auto drop = [&](const std::string& clientId) {
    return std::erase_if(devices, [&](const OnlineDevice& d) {
      if (d.clientId != clientId) return false;
      takeOffline(d);
      return true;
    });
  };
  // off_client names a device the user chose to replace. If it is not online, the request is
  // refused and nothing changes.
  if (offClient && drop(*offClient) == 0) return refuse(404, "要替换的设备不在线");
  // The caller's own earlier entry is dropped so that a repeated start does not count the device
  // twice.
  drop(*caller.deviceId);
  // Full: the device online longest makes room (the app's "automatic replace").
  size_t max = config_.maxDeviceCount > 0 ? static_cast<size_t>(config_.maxDeviceCount) : SIZE_MAX;
  while (devices.size() >= max) {
    takeOffline(devices.front());
    devices.erase(devices.begin());
  }
  devices.push_back(OnlineDevice{*caller.deviceId, "tq", deviceMac, nowMillis()});
  // The device gets through once it fetches this URL at its gateway.
  std::string token = issueToken(GatewayToken{deviceMac, *caller.uid, *caller.deviceId});
  return ok(base::Dictionary::create({{"url", base::format("http://%@:%@/wifidog/auth?token=%@&mac=%@",
                                                           *address, *port, token, deviceMac)}}));
}

// ---- Campaign

namespace {

// A task counts once a day: the day is the number of whole days since 1970 on the process clock.
std::string missionDay() {
  // Counts days in UTC on the process clock: base::now() of 172800.5 gives "2".
  return std::to_string(static_cast<int64_t>(base::now() / 86400));
}

}  // namespace

HttpResponse Backend::campaign(const HttpRequest& r, const Caller& caller) {
  const std::string& p = r.path;
  bool get = r.method == "GET", post = r.method == "POST";
  if (p == "/get_adv/adv_list" && post) {
    auto position = field(parseForm(r.body), "positionId");
    if (!position || !allDigits(*position, 4)) return badRequest("bad positionId");
    auto list = base::Array::create();
    // Positions 1 and 4 get three pictures, position 13 gets four, and any other position gets
    // none.
    int count = *position == "1" ? 3 : *position == "4" ? 3 : *position == "13" ? 4 : 0;
    std::string origin;
    {
      std::lock_guard lock(mu_);
      origin = campaignOrigin_;
    }
    // The connection screen's three tiles (position 4) open the app's own screens by app code: the
    // task list, the sign-in page and the daily draw. The other places' pictures open nothing.
    struct Tile {
      const char* title;
      int appCode;
    } tiles[] = {{"赚翎豆", 306}, {"每日签到", 302}, {"天天抽奖", 303}};
    for (int i = 0; i < count; ++i) {
      auto ad =
          base::Dictionary::create({{"id", i + 1},
                                    {"title", base::format("推荐%@-%d", *position, i + 1)},
                                    {"detail", base::format("推荐%@-%d的详情", *position, i + 1)},
                                    {"picUrl", base::format("%@/ads/%@-%d.png", origin, *position, i + 1)},
                                    {"type", "无链接"}});
      // Position 4 gets exactly three items, so tiles[i] stays in range.
      if (*position == "4") {
        ad->setObject(base::Value(tiles[i].title), base::Value("title"));
        ad->setObject(base::Value("应用内"), base::Value("type"));
        ad->setObject(base::Value(tiles[i].appCode), base::Value("appCode"));
      }
      list->addObject(base::Value(ad));
    }
    return ok(list);
  }
  if (p == "/api/activityinfo/act_sms" && post) {
    if (!caller.uid) return notLoggedIn();
    auto f = parseForm(r.body);
    auto phones = field(f, "phones"), actid = field(f, "actid");
    if (!phones || !actid || !allDigits(*actid, 9)) return badRequest("missing phones or actid");
    Value list = JSONCodecDeserializing::objectFromJSONString(*phones);
    // Every number is checked before any is stored, so a bad array keeps nothing.
    if (!list.isArray() || list.array()->count() == 0)
      return badRequest("phones is no JSON array of numbers");
    for (size_t i = 0; i < list.array()->count(); ++i)
      if (!list[i].isString()) return badRequest("phones is no JSON array of numbers");
    // The service's system sends the SMS: each number reached is logged and kept.
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < list.array()->count(); ++i) {
      const std::string phone = list[i].str();
      base::logf(base::LogLevel::Info, "hotspot: SMS invitation (activity %@) to %@", *actid, phone);
      // A store failure answers 500, and the invitations before it stay kept.
      if (auto added = accounts_->addInvitation(*caller.uid, std::atoll(actid->c_str()), phone); !added)
        return reply(500, 500, added.errorDescription());
    }
    return ok();
  }
  if (p == "/mission/list" && get) {
    std::set<int> done;
    std::string origin;
    {
      std::lock_guard lock(mu_);
      origin = campaignOrigin_;
      // Without a signed user every task shows as not complete.
      if (caller.uid)
        if (auto found = accounts_->missionsDone(*caller.uid, missionDay())) done = *found;
    }
    auto list = base::Array::create();
    struct Task {
      int type;
      const char* remark;
      const char* name;
    } tasks[] = {{2, "开通会员送翎豆", "会员"},
                 {3, "邀请好友送翎豆", "邀请"},
                 {4, "分享到微博送翎豆", "微博"},
                 {5, "分享到朋友圈送翎豆", "朋友圈"},
                 {6, "分享到QQ空间送翎豆", "QQ空间"}};
    for (const auto& t : tasks)
      list->addObject(
          base::Dictionary::create({{"type", t.type},
                                    {"remark", t.remark},
                                    {"name", t.name},
                                    {"image", base::format("%@/ads/%d-1.png", origin, 20 + t.type)},
                                    {"complete", done.count(t.type) > 0}}));
    return ok(list);
  }
  if (p == "/mission/complete" && post) return completeMission(r, caller);
  return reply(404, 404, "not found");
}

void Backend::cutSignUpAnswers(size_t count) {
  std::lock_guard lock(mu_);
  signUpAnswersToCut_ = count;
}

void Backend::failCompletions(std::vector<CompletionFault> faults) {
  std::lock_guard lock(mu_);
  // Replaces any queued faults that have not been used yet.
  completionFaults_.assign(faults.begin(), faults.end());
}

HttpResponse Backend::completeMission(const HttpRequest& r, const Caller& caller) {
  {
    std::lock_guard lock(mu_);
    if (!completionFaults_.empty()) {
      // Each queued fault answers one completion, in order, before any check. Cut hangs up; any
      // other fault answers 500.
      const CompletionFault fault = completionFaults_.front();
      completionFaults_.pop_front();
      if (fault == CompletionFault::Cut) {
        HttpResponse cut;
        cut.hangUp = true;
        return cut;
      }
      return reply(500, 500, "internal error");
    }
  }
  if (!caller.uid) return notLoggedIn();
  auto f = parseForm(r.body);
  auto type = field(f, "type"), param = field(f, "param"), identify = field(f, "identify"),
       sign = field(f, "sign");
  if (!type || !allDigits(*type, 2) || !param || !identify || !sign)
    return badRequest("missing type, param, identify or sign");
  std::string text = base::format("identify=%@param=%@type=%@", *identify, *param, *type);
  // The signature is the hex HMAC-SHA1, keyed with missionSignKey, of identify, param and type in
  // alphabetical order, joined without separators.
  if (base::hexEncode(security::hmacSha1(config_.missionSignKey, text)) != *sign)
    return refuse(403, "签名错误");
  std::string uid = std::to_string(*caller.uid);
  // identify must be longer than the uid and end with it. For uid 10001, "x10001" passes, while
  // "10001" and "x10002" fail.
  if (identify->size() <= uid.size() ||
      identify->compare(identify->size() - uid.size(), uid.size(), uid) != 0)
    return refuse(403, "签名错误");
  std::lock_guard lock(mu_);
  auto first =
      accounts_->completeMission(*caller.uid, missionDay(), std::atoi(type->c_str()), kMissionPoints);
  if (!first) return reply(500, 500, first.errorDescription());
  // A second completion of the same type on the same day earns nothing, and its extra message
  // replaces "ok".
  if (!*first) return ok(base::Dictionary::create({{"integral", 0}}), {{"message", "今日已完成"}});
  return ok(base::Dictionary::create({{"integral", kMissionPoints}}));
}

// ---- Configuration server

HttpResponse Backend::config(const HttpRequest& r, const Caller&) {
  // Only GET is served. The node host and port come from setNodeServer, and the port is sent as a
  // string.
  if (r.method != "GET") return reply(405, 405, "method not allowed");
  std::lock_guard lock(mu_);
  if (r.path == "/api2/network/get_cfgserver") {
    return ok(base::Array::create(
        {base::Dictionary::create({{"server_ip", nodeHost_}, {"server_port", std::to_string(nodePort_)}})}));
  }
  if (r.path == "/api2/network/get_node_cfg")
    return ok(base::Dictionary::create({{"proxy_node", config_.proxyNode}}));
  return reply(404, 404, "not found");
}

}  // namespace hotspot
