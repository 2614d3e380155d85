#pragma once
// SystemManager: the process-wide keeper of device-level settings: the install time and the
// keychain UUID that form the device id ("X-CLIENT-ID"), the proxy node of the current network
// ("X-Proxy-Node"), and the contacts chosen for an SMS invitation (memory only). The install time
// and the proxy node persist through ZQCache ("appInstallTime", "proxy_node"); the UUID through
// the keychain (UUIDUtilites), so a reinstalled app keeps its UUID but gets a new install time.
//
// Also kept, with no caller yet: location records ("location", "locationlist", "BDlocation",
// "BDlocationlist") and a memory-only shopping cart.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"

class SystemManager {
 public:
  static std::shared_ptr<SystemManager> sharedManager();
  // Test hook: drops the instance, as a restart would.
  static void resetSharedManagerForTesting();

  void initData();
  // "<install time>-<UUID>".
  std::string DeviceId();

  // None stores an empty record, so no node is restored.
  void setProxyNode(const std::optional<std::string>& node);
  const std::optional<std::string>& getProxyNode() const { return proxy_node_; }

  void setSelectContact(std::shared_ptr<base::Array> contacts) { selectContact_ = std::move(contacts); }
  std::shared_ptr<base::Array> getSelectContact() const { return selectContact_; }

  // The record is kept and stored, and the list is stored as the record followed by the list
  // held now (from the last list getter or setter).
  void setLocation(const base::Value& record);
  const base::Value& getLocation() const { return location_; }
  base::Value getLocationList();
  void setLocationList(const base::Value& list);
  void setBDLocation(const base::Value& record);
  const base::Value& getBDLocation() const { return BDlocation_; }
  base::Value getBDLocationList();
  void setBDLocationList(const base::Value& list);

  // Cart entries {"merchant": merchant record, "data": [products]}, one per merchant "Id". The
  // argument of add and delete is {"merchant": merchant record, "data": product}; delete removes
  // the product whose "Id" and "Name" match, and the merchant's entry once it is empty.
  std::shared_ptr<base::Array> getShopcartList() const { return shopcartList_; }
  void addProductToShopcartList(const base::Value& item);
  void deleteProductFromShopcartList(const base::Value& item);

 private:
  std::string _appInstallTime;
  std::optional<std::string> proxy_node_;
  std::shared_ptr<base::Array> selectContact_ = base::Array::create();
  base::Value location_, loactionlist_, BDlocation_, BDloactionlist_;
  std::shared_ptr<base::Array> shopcartList_ = base::Array::create();
};
