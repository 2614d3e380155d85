#pragma once
// hotspot::World: the loopback hotspot world the app runs against: the service's back end on its
// own origins (accounts, portal client, campaign, configuration server) and the public probe site,
// each an HttpServer on 127.0.0.1 with a port the system picks.
//
// Starting it makes a fresh RSA key and a self-signed certificate over it, writes the certificate
// as "rsa_public.der" into the app package folder it is given, makes the signing keys, and writes
// the settings file the app reads (an XML property list) with the base URLs of its servers, the
// probe site and the keys. Point the app at that file with LW_SETTINGS (or use the package's
// "Settings.plist", the default path).
//
// Usable in-process (tests) and by the `hotspot` command. Stopping (or destroying) the world stops
// every server; the files stay.

#include <map>
#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "tools/hotspot/backend.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {

class World {
 public:
  struct Options {
    // The app package folder that receives "rsa_public.der" (made when missing).
    std::string packageFolder;
    // Where the settings file goes; empty: "<packageFolder>/Settings.plist".
    std::string settingsPath;
    int maxDeviceCount = 3;
    int rsaBits = 1024;
  };

  // nullptr and the reason in *error when a key, a file or a listener cannot be made.
  static std::unique_ptr<World> start(const Options& options, std::string* error = nullptr);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void stop();

  Backend& backend() { return *backend_; }
  int port(Role role) const;
  // "http://127.0.0.1:<port>" of a role's server.
  std::string origin(Role role) const;
  const std::string& settingsPath() const { return settingsPath_; }
  const std::string& certificatePath() const { return certificatePath_; }
  // What was written to the settings file.
  const std::shared_ptr<base::Dictionary>& settings() const { return settings_; }
  std::string setting(const char* key) const;

 private:
  World() = default;

  std::unique_ptr<Backend> backend_;
  std::map<Role, std::unique_ptr<HttpServer>> servers_;
  std::string settingsPath_, certificatePath_;
  std::shared_ptr<base::Dictionary> settings_;
};

}  // namespace hotspot
