#pragma once
// hotspot::Backend: the service's back end as the app talks to it, for the loopback hotspot world.
//
// One object answers the four roles of the service the app reaches on separate origins: the
// accounts server (user info, SMS codes, sign-up, reset, log-in, payment), the portal client server
// (session sync, network status, gateway authentication, WeChat apply, stop, speed report, node
// information, and at its root the portal entry page a WeChat hotspot sends devices to), the
// campaign server (advertisements, SMS invitations, missions) and the configuration server (node
// server and proxy node). The captive gateway and the probe site are hotspot::Gateway's; the back
// end is their authentication server: it keeps which device MACs the gateway lets through.
//
// Letting a device through takes two steps, as on a real hotspot: the back end hands out a one-time
// token bound to the device's MAC (gateway authentication "startnetwork" answers a gateway URL
// carrying it; WeChat apply answers "wifiLoginUrl" and "netToken"), and the device's fetch of that
// URL at the gateway redeems the token. A device replaced or stopped afterwards is shut out again,
// and its unredeemed tokens are void.
//
// It checks what the real service checks: the device id header "X-CLIENT-ID" on every call but the
// log-in, the "Authorization" signature against the session it issued (calls that need a user
// answer status 401 without one; so do those whose signature came with a nonce already seen within
// kNonceWindowMillis, or whose nonce's time, the nonce over kNonceUnitsPerMillisecond, is outside that
// window of the back end's clock: a header read on the way cannot be sent again), the encrypted fields of the
// account calls (RSA "encryptkey", AES "data"), and the HMAC "sign" of a mission completion. Replies are JSON
// {"status", "message", "data"}; a request the service cannot read gets HTTP 400 with the same form.
//
// Accounts live in an AccountStore (an SQLite file in the world's folder, so they survive a restart;
// in memory when none is given), and with them the tasks completed (with their points, once a type a
// day) and the numbers each SMS invitation reached (also written to the log). Sessions live as long
// as the back end. SMS codes are not sent anywhere: each is written to the log and kept, with the
// latest per number, for the phone that "reads" it (lastSmsCode); a code is good for one use within
// kSmsCodeLifetime seconds. Every request is
// recorded, with its role, before it is answered (the gateway's and the probe site's too, through record()).
//
// Thread-safe: the servers call handle() from their connection threads.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/keys/rsa_test_keys.h"
#include "tools/hotspot/account_store.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/request_log.h"

namespace hotspot {

const char* roleName(Role role);
// Six pairs of hex digits joined by ":" or "-".
bool isMacAddress(std::string_view text);
// Appends "<mobile> <code>" to an SMS inbox file (a regular file only; a failure is logged).
void appendSms(const std::string& path, const std::string& mobile, const std::string& code);
// The latest code in an SMS inbox file (Config::smsLogPath) for the number; none when there is none.
std::optional<std::string> latestSmsCode(const std::string& inboxPath, const std::string& mobile);

// A speed report the portal server took ("/client/netspeedreport"): its fields as sent.
struct SpeedReport {
  std::string netspeed, content;
};

// The fixed texts of the app's signed requests.
inline constexpr const char* kAppName = "vivaviriro";
inline constexpr const char* kDeviceType = "18";

// A signed call's nonce: the time in milliseconds times kNonceUnitsPerMillisecond, plus the sender's
// offset (each above its last); taken once, within kNonceWindowMillis either way of the back end's
// clock. A log-in's nonce is its time in milliseconds, taken once in the same window.
inline constexpr int64_t kNonceUnitsPerMillisecond = 1000000;
inline constexpr int64_t kNonceWindowMillis = 600000;

class Backend {
 public:
  struct Config {
    security::testonly::RsaKeyPair key;  // the private key of the app's "rsa_public.der"
    std::string missionSignKey;
    int maxDeviceCount = 3;
    std::string proxyNode = "loopback-node-1";
    // Every account starts with maxDeviceCount other devices online (the device limit reached).
    bool accountsStartFull = false;
    // Where the accounts are kept; null: an in-memory store.
    std::shared_ptr<AccountStore> accounts = nullptr;
    // A file each code "sent" is appended to as "<mobile> <code>" (the phone's SMS inbox); empty:
    // none.
    std::string smsLogPath = {};
  };
  static constexpr int64_t kSmsCodeLifetime = 300;
  // The points a completed task earns.
  static constexpr int kMissionPoints = 10;

  // What the gateway's redemption of a token came to.
  enum class Redemption {
    LetThrough,  // the token's MAC is let through; the token is used up
    Unknown,     // no such token, or it was used or made void
    WrongMac,    // the request names another MAC than the token's; the token stays usable
  };

  explicit Backend(Config config);

  // Where the configuration server says the node server is, the gateway's origin (for the WeChat
  // log-in URL it hands out) and the campaign server's (for the advertisements' pictures). Set by
  // the world once its servers listen.
  void setNodeServer(std::string host, int port);
  void setGatewayOrigin(std::string origin);
  void setCampaignOrigin(std::string origin);

  // Answers a request to one of the service's roles (Accounts, Portal, Campaign, Config); other
  // roles get 404.
  HttpResponse handle(Role role, const HttpRequest& request);
  // Adds a request to the record (handle() does so itself).
  void record(Role role, const HttpRequest& request);

  // A registered account (an existing one gets the password); answers its user id, 0 when the store
  // failed.
  int64_t addAccount(const std::string& phone, const std::string& password, const std::string& nick = "");
  bool hasAccount(const std::string& phone);
  // Moves the clock the codes expire by (tests); seconds added to the wall clock.
  void advanceCodeClock(int64_t seconds);
  // The last SMS code made for the number.
  std::optional<std::string> lastSmsCode(const std::string& mobile) const;
  // The session the back end issued under a sid (32 characters).
  std::optional<std::string> sessionForSid(const std::string& sid) const;
  // Whether the gateway lets the device with this MAC through (MACs compare without case, "-" or
  // ":" alike).
  bool isMacAuthorised(const std::string& mac) const;
  // The code a WeChat hotspot's redirect carries as "auth" for the device with this MAC; the same
  // code for the same MAC. WeChat apply with it binds its token to that MAC.
  std::string wechatAuthCode(const std::string& mac);
  // The gateway's check of a token fetched with its URL; `mac` is the URL's "mac" when it has one.
  Redemption redeemToken(const std::string& token, const std::optional<std::string>& mac);

  // The recorded requests in the window, oldest first.
  std::vector<RecordedRequest> requests() const;
  // The speed reports taken, oldest first.
  std::vector<SpeedReport> speedReports() const;
  // Every number the SMS invitations reached, in the order invited.
  std::vector<std::string> invitedPhones();
  // How the next mission completions fail before the campaign acts on them, one fault each, in order:
  // a 500, or the connection cut without an answer. Completions past the list are answered as usual.
  enum class CompletionFault { Refused, Cut };
  void failCompletions(std::vector<CompletionFault> faults);
  // How many of the next sign-ups that the back end makes (the account added, the code used) have their
  // answer cut: the connection ends without it, as a hotspot cuts a call once it passed. Sign-ups it
  // refuses are answered as usual.
  void cutSignUpAnswers(size_t count);
  // The points the account with this number earned in all; 0 without such an account.
  int64_t points(const std::string& phone);
  // How many recorded requests in the window went to the role with this path (the target before "?").
  size_t requestCount(Role role, std::string_view path) const;
  void clearRequests();
  // How many requests the window holds, and the bytes of their text.
  struct RequestWindow {
    size_t requests, heldBytes;
  };
  RequestWindow requestWindow() const;

 private:
  using Account = AccountStore::Account;
  struct SmsCode {
    std::string mobile, code;
    int type;
    int64_t expiresAtMillis;
    bool used = false;
  };
  struct Session {
    std::string session;
    int64_t uid;
  };
  struct OnlineDevice {
    std::string clientId, method, mac;
    int64_t beginTime;
  };
  // A token the gateway redeems. A gateway authentication's names the account and device, which
  // must still be online when it is redeemed; a WeChat one names neither.
  struct GatewayToken {
    std::string mac;
    std::optional<int64_t> uid;
    std::string clientId;
  };
  struct Caller;  // what the headers of a request establish

  HttpResponse accounts(const HttpRequest& r, const Caller& caller);
  HttpResponse portal(const HttpRequest& r, const Caller& caller);
  HttpResponse campaign(const HttpRequest& r, const Caller& caller);
  HttpResponse config(const HttpRequest& r, const Caller& caller);

  HttpResponse userInfo(const HttpRequest& r);
  HttpResponse sendCode(const HttpRequest& r);
  HttpResponse checkCode(const HttpRequest& r);
  HttpResponse signUp(const HttpRequest& r);
  HttpResponse reset(const HttpRequest& r);
  HttpResponse login(const HttpRequest& r);
  HttpResponse pay(const HttpRequest& r, const Caller& caller);
  HttpResponse startNetwork(const HttpRequest& r, const Caller& caller);
  HttpResponse networkStatus(const Caller& caller);
  HttpResponse completeMission(const HttpRequest& r, const Caller& caller);

  // Under mu_. A store failure reads as no account (and is logged).
  std::optional<Account> accountByPhone(const std::string& phone);
  int64_t addAccountLocked(const std::string& phone, const std::string& password, const std::string& nick);
  SmsCode* validCode(const std::string& id, const std::string& code, int type);
  int64_t codeClockMillis() const;
  // A nonce's decimal value; none for one beyond the integers.
  static std::optional<int64_t> nonceValue(const std::string& nonce);
  // Whether a nonce of the time `atMillis` is in the window and `key` (what it is taken for) new;
  // remembers it. Under mu_.
  bool takeNonce(std::string key, int64_t atMillis);
  // Takes a device offline: off the online list, out through the gateway, its tokens void.
  void takeOffline(const OnlineDevice& device);
  std::string issueToken(GatewayToken token);

  mutable std::mutex mu_;
  std::deque<CompletionFault> completionFaults_;  // under mu_
  size_t signUpAnswersToCut_ = 0;                 // under mu_
  Config config_;
  std::string nodeHost_ = "127.0.0.1";
  int nodePort_ = 0;
  std::string gatewayOrigin_;
  std::string campaignOrigin_;
  std::shared_ptr<AccountStore> accounts_;
  int64_t codeClockOffset_ = 0;
  std::map<std::string, SmsCode> codes_;  // by id
  std::map<std::string, std::string> lastCode_;
  std::map<std::string, Session> sessions_;  // by sid
  // The nonces taken within the window, by their time: a signed call's "<sid>/<nonce>", a log-in's
  // "login/<nonce>/<name>".
  std::set<std::pair<int64_t, std::string>> seenNonces_;
  std::map<int64_t, std::vector<OnlineDevice>> online_;
  std::set<std::string> passedMacs_;                  // normalised MACs the gateway lets through
  std::map<std::string, GatewayToken> tokens_;        // by token
  std::map<std::string, std::string> wechatCodes_;    // auth code -> normalised MAC
  std::map<std::string, std::string> wechatCodeFor_;  // normalised MAC -> auth code
  RequestLog requests_;
  std::vector<SpeedReport> speedReports_;
};

}  // namespace hotspot
