#pragma once
// Online configuration: the analytics server steers the module through its replies to uploads. A
// reply may carry "cfg" with two numbered items: 1, the SDK configuration ("rs" report strategy,
// "__HIBERNATE__" version switch, "__STAWXO_KILL__" kill switch) and 2, the app configuration (free
// properties the app reads as custom properties). A newer item replaces the held one, is applied at
// once and kept in the store, so it is applied again at every start. The session-start event tells
// the server which versions are held ("cfg": {"1": {"v": …}, "2": {"v": …}}).
//
// Thread-safe: the held items and properties are guarded by the holder's lock; replies arrive on
// the upload queue, readers are on any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/value.h"

class STAWXODataConfig {
 public:
  uint32_t type = 0;    // 1 SDK, 2 app
  std::string content;  // the settings object as compact JSON
  std::string md5;      // as the server sent it; not checked
  uint32_t version = 0;

  // Fills md5, content and version from a reply item {"c": object, "v": number, "m": text}.
  bool decode(const base::Dictionary* item);
  // Sets "v" = version.
  void encodeWithNoContent(base::Dictionary& dict) const;
};

class STAWXODataConfigHolder {
 public:
  // Makes the holder (applying every stored item) when there is none; calls `done` after that.
  static std::shared_ptr<STAWXODataConfigHolder> initSingleton(const std::function<void()>& done);
  // The holder, or null before initSingleton.
  static std::shared_ptr<STAWXODataConfigHolder> getInstance();
  static void resetForTesting();

  // The items of a reply (nothing for a reply with "mid").
  void updateOnlineConfig(const base::Value& reply);
  // Decodes one item and applies and stores it when its version is newer than the held one.
  void updateConfig(const base::Dictionary* item, uint32_t type);
  // Applies one item. A setting of the wrong kind ends the application there and is reported as an
  // exception event.
  void setConfig(const STAWXODataConfig& config);
  std::optional<STAWXODataConfig> getConfig(uint32_t type) const;
  base::Value getAppProperty(const std::string& key) const;
  void encode(base::Dictionary& dict) const;

 private:
  // Applies the settings; a setting of the wrong kind throws base::Exception.
  void applyConfig(const STAWXODataConfig& config);

  mutable std::mutex mu_;
  std::optional<STAWXODataConfig> sdkCfg_, appCfg_;
  std::shared_ptr<base::Dictionary> appProperties_;
};
