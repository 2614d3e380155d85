#pragma once
// TCAPIRequest: the record of one CGI request of the login facade's Open API calls: its URL, method,
// parameters and state (0 idle, 1 loading, 2 cancelled, moved by compare-and-swap). This build holds
// what APIBase and the facade use of it; the parameter requests themselves come with the Open API
// calls. Main thread only, but for the state word.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"

class RezevazOAuthLink;
class APIBase;
class APIResponse;

class TCAPIRequest {
 public:
  enum State : int32_t { kIdle = 0, kLoading = 1, kCancelled = 2 };

  TCAPIRequest(std::string url, std::string method);
  virtual ~TCAPIRequest() = default;

  const std::string& apiURL() const { return url_; }
  const std::string& method() const { return method_; }
  const std::shared_ptr<base::Dictionary>& params() const { return params_; }
  const base::Value& paramUserData() const { return userData_; }
  void setParamUserData(base::Value userData) { userData_ = std::move(userData); }
  int32_t state() const { return state_.load(); }

  // Idle to loading; true only when this call moved it.
  bool tryLoad();
  // Idle or loading to cancelled; only then the facade cancels the call of the request key (when
  // both are set) and reset() follows. In any other state nothing happens.
  void cancel();
  // Drops the facade, the request key and the callback.
  void reset();

  void setRequestKey(std::optional<std::string> key) { requestKey_ = std::move(key); }
  const std::optional<std::string>& requestKey() const { return requestKey_; }
  void setRezevazOAuth(std::weak_ptr<RezevazOAuthLink> facade) { facade_ = std::move(facade); }
  std::shared_ptr<RezevazOAuthLink> rezevazOAuth() const { return facade_.lock(); }
  void setCallback(std::shared_ptr<void> callback) { callback_ = std::move(callback); }
  const std::shared_ptr<void>& callback() const { return callback_; }

  // The record's processing of the reply; the Open API calls give it its own.
  virtual void apiBaseDidResponse(APIBase& /*api*/, const std::shared_ptr<APIResponse>& /*response*/) {}

 private:
  std::string url_, method_;
  std::shared_ptr<base::Dictionary> params_ = base::Dictionary::create();
  base::Value userData_;
  std::atomic<int32_t> state_{kIdle};
  std::optional<std::string> requestKey_;
  std::weak_ptr<RezevazOAuthLink> facade_;
  std::shared_ptr<void> callback_;
};
