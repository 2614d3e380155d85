#pragma once
// STAWXOHelper: the small services the analytics module shares: the RC4 cipher and gzip routines of
// report bodies, the device facts that travel in events (environment, MAC address, Wi-Fi names),
// the analytics user with its new/returning/upgraded type, the enable flag the online kill switch
// clears, the device token on the module's pasteboard, and the compact JSON writer.
//
// Class operations are stateless and thread-safe. The instance is made on first use; its
// environment is fixed from then on; the user is guarded by a lock that is never held while the
// store is asked for the row, so the store's queue may ask for the user too.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/inflation_bound.h"
#include "platform/base/value.h"
#include "src/Analytics/STAWXORecords.h"

class STAWXOHelper {
 public:
  static STAWXOHelper& getInstance();
  // Test hook: a new instance (environment rebuilt, user forgotten, flag NO).
  static void resetForTesting();

  // RC4 with the key over the whole buffer, in place; the same call deciphers. False (buffer
  // unchanged) for an empty or over-long key.
  static bool ChiperRC4(std::string& data, std::string_view key);
  // The report key from the settings; none when it is not configured.
  static std::optional<std::string> reportKey();
  // 0 and the gzip stream of `data` in *out, or -1 (empty input, no out, zlib failure).
  static int GZip(const std::string& data, std::string* out);
  // 0 and the inflated bytes (zlib or gzip header) in *out, or -1. At most `limit` bytes, and no more
  // than the bytes of `data` allow (base::inflatedBytesAllowed).
  static int GUnzip(const std::string& data, std::string* out, size_t limit = base::kMaxInflatedInMemory);
  // "%02X:…" of the en0 link address, or an error text.
  static std::string getMacAddress();
  static bool isWiFiAvailable();

  const STAWXOEnv& getEnv() const { return env_; }
  // The analytics user brought up to date (type, app version), loaded from the store on first use;
  // none when it cannot be loaded (a failed load is retried at most once a minute).
  std::optional<STAWXOUser> getUser();
  // {"ss": network name, "bs": access point id}, "Not Found" for each when unknown.
  std::string fetchSSIDInfo() const;
  bool checkSTAWXOEnable() const;
  std::string getMid() const;
  void saveMid(const std::string& mid) const;
  // Compact JSON text of a dictionary or array; "" when it cannot be written.
  static std::string getJson(const base::Value& object);

  bool STAWXOEnableFlag() const { return enabled_.load(); }
  void setSTAWXOEnableFlag(bool enabled) { enabled_.store(enabled); }

 private:
  STAWXOHelper();
  static STAWXOEnv buildEnvironment();

  const STAWXOEnv env_;
  std::mutex userMu_;
  std::optional<STAWXOUser> user_;
  double lastFailedLoad_ = -1;
  std::atomic<bool> enabled_{false};
};
