#pragma once
// hotspot::Backend: the service's back end as the app talks to it, for the loopback hotspot world.
//
// One object answers the five roles the app reaches on separate origins: the accounts server
// (user info, SMS codes, sign-up, reset, log-in, payment), the portal client server (session sync,
// network status, gateway authentication, WeChat apply, stop, speed report, node information), the
// campaign server (advertisements, SMS invitations, missions), the configuration server (node
// server and proxy node) and the public probe site.
//
// It checks what the real service checks: the device id header "X-CLIENT-ID" on every call but the
// log-in, the "Authorization" signature against the session it issued (calls that need a user
// answer status 401 without one), the encrypted fields of the account calls (RSA "encryptkey", AES
// "data"), and the HMAC "sign" of a mission completion. Replies are JSON {"status", "message",
// "data"}; a request the service cannot read gets HTTP 400 with the same form.
//
// SMS codes are not sent anywhere: the latest code per number is kept for tests (lastSmsCode) and
// written to the log. Every request is recorded, with its role, before it is answered.
//
// Thread-safe: the servers call handle() from their connection threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/security/rsa_test_keys.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

enum class Role { Accounts, Portal, Campaign, Config, Probe };
const char* roleName(Role role);

struct RecordedRequest {
  Role role;
  HttpRequest request;
};

// The fixed texts of the app's signed requests.
inline constexpr const char* kAppName = "vivaviriro";
inline constexpr const char* kDeviceType = "18";

class Backend {
 public:
  struct Config {
    security::testonly::RsaKeyPair key;  // the private key of the app's "rsa_public.der"
    std::string missionSignKey;
    int maxDeviceCount = 3;
    std::string proxyNode = "loopback-node-1";
  };

  explicit Backend(Config config);

  // Where the configuration server says the node server is, and the portal's origin (for the
  // WeChat log-in URL it hands out). Set by the world once its servers listen.
  void setNodeServer(std::string host, int port);
  void setPortalOrigin(std::string origin);

  HttpResponse handle(Role role, const HttpRequest& request);

  // A registered account; answers its user id.
  int64_t addAccount(const std::string& phone, const std::string& password, const std::string& nick = "");
  // The last SMS code made for the number.
  std::optional<std::string> lastSmsCode(const std::string& mobile) const;
  // The session the back end issued under a sid (32 characters).
  std::optional<std::string> sessionForSid(const std::string& sid) const;
  // Whether a gateway authentication or WeChat log-in let the device with this MAC through.
  bool isMacAuthorised(const std::string& mac) const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();

 private:
  struct Account {
    int64_t uid;
    std::string phone, password, nick;
  };
  struct SmsCode {
    std::string mobile, code;
    int type;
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

  // Under mu_.
  Account* accountByPhone(const std::string& phone);
  Account* accountByUid(int64_t uid);
  SmsCode* validCode(const std::string& id, const std::string& code, int type);

  mutable std::mutex mu_;
  Config config_;
  std::string nodeHost_ = "127.0.0.1";
  int nodePort_ = 0;
  std::string portalOrigin_;
  int64_t nextUid_ = 10001;
  std::map<std::string, Account> accounts_;  // by phone
  std::map<std::string, SmsCode> codes_;     // by id
  std::map<std::string, std::string> lastCode_;
  std::map<std::string, Session> sessions_;  // by sid
  std::set<std::string> usedNonces_;
  std::map<int64_t, std::vector<OnlineDevice>> online_;
  std::set<std::string> authorisedMacs_;
  std::map<std::string, std::string> wechatTokens_;  // token -> client id
  std::map<int64_t, std::set<int>> missionsDone_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace hotspot
