#pragma once
// OpenApi: the kit-wide login state of the QQ login kit: the apps registered for login, the
// authorize state (0 idle, 1 QQ client opened for login, 2 web login running) and what the QQ and
// QZone clients on the phone support. This build carries the calls the login facade makes; the
// login through the clients comes later, so it answers as with no client and no login: versions 0,
// no URL taken.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class RezevazOAuth;
class RezevazSessionDelegate;

class OpenApi {
 public:
  static void registerApp(const std::optional<std::string>& appId,
                          const std::weak_ptr<RezevazSessionDelegate>& delegate,
                          const std::weak_ptr<RezevazOAuth>& oauth);
  static void unRegisterApp(const std::optional<std::string>& appId,
                            const std::weak_ptr<RezevazSessionDelegate>& delegate, const RezevazOAuth* oauth);
  static void unRegisterAppSessionDelegate(const std::weak_ptr<RezevazSessionDelegate>& delegate);
  // Whether an app is registered for login (the facade of the last registration).
  static std::shared_ptr<RezevazOAuth> registeredOAuth();

  static int32_t rezevazAuhorizeState();
  static void setRezevazAuthorizeState(int32_t state);
  // 0: no QQ client (up to 6 by the client's level).
  static int32_t qqVersion();
  static int32_t qzoneVersion();
  static bool handleOpenURL(const std::string& url);
  static bool canHandleOpenURL(const std::string& url);
  // Drops the login parameters of the last login.
  static void clearParam();

  static void resetForTesting();
};
