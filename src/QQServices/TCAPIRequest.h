#pragma once
// TCAPIRequest: the parameters of one Open API call, as a mutable dictionary (the entries are the
// CGI parameters), with the call's URL and method, a single-use state word, the last reply and a
// callback. The login facade sends it (RezevazOAuth::sendAPIRequest), keeps its transport (an
// APIBase, which owns the request while in flight) in its table under `requestKey`, and the reply
// comes back through apiBaseDidResponse, which calls the callback once.
//
// State: 0 new, 1 loading (tryLoad), 3 answered (the reply), 2 cancelled (from new or loading).
// Every move is a compare-and-swap, so a cancel and an arriving answer cannot both win: the
// callback runs at most once and never after a successful cancel. No move leads back to 0.
//
// Threads: everything runs on the main thread but cancel(), which any thread may call: the swap
// decides on the caller's thread, and the rest (the facade's table, the transport, reset and the
// subclasses' own step) is posted to the main run loop, unless the caller is the main thread, where
// it runs at once. Those fields are touched on the main thread only.
//
// Declarative request classes (TC_DECLARE_REQUEST below) carry their CGI path and method in their
// class name ("<prefix><path>_GET" or "_POST" under a base named "<prefix>..."), and declare their
// parameters as "param_<key>" accessors bound to the entry of that key. Each class has one static
// TCRequestDescriptor, made on first use, which checks the declarations and the name and raises
// NSInternalInconsistencyException with the texts of kTCParam*/kTCClassName* when they are wrong.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "platform/net/url_connection.h"

class RezevazOAuthLink;
class APIBase;
class APIResponse;
class TCAPIRequest;

// The callback of a request. Every call is optional: the defaults do nothing, and a hook that
// answers none is not asked.
class TCAPIRequestDelegate {
 public:
  virtual ~TCAPIRequestDelegate() = default;
  // The final answer of the request.
  virtual void cgiRequestDidResponse(TCAPIRequest& /*request*/, const std::shared_ptr<APIResponse>& /*r*/) {}
  // The second step of a two-step request: false stops it before the storage request goes out.
  virtual std::optional<bool> cgiUploadRequestShouldBeginUploadingStorageRequest(
      TCAPIRequest& /*request*/, const net::URLRequest& /*storageRequest*/) {
    return std::nullopt;
  }
  virtual std::optional<bool> cgiDownloadRequestShouldBeginDownloadingStorageRequest(
      TCAPIRequest& /*request*/, const net::URLRequest& /*storageRequest*/) {
    return std::nullopt;
  }
};

inline constexpr const char* kTCParamNotObject = "Property[%s] in class[%@] should be declared as Object";
inline constexpr const char* kTCParamNotDynamic =
    "Property[%s] in class[%@] should be declared with @dynamic";
inline constexpr const char* kTCClassNameBadForm =
    "Class name[%@] isn't compatible with format: %@(cgi path)_(POST|GET)";
inline constexpr const char* kTCParamPrefix = "param_";
inline constexpr const char* kTCParamSetterPrefix = "setParam_";

// One "param_" accessor as a class declares it: its name, whether it holds an object and whether
// its accessors are generated (dynamic) or it has a stored field of its own (synthesised).
struct TCParamDeclaration {
  std::string name;
  bool isObject = true;
  bool isDynamic = true;
};

// What class set-up derives for one request class.
struct TCRequestDescriptor {
  using BaseURL = std::optional<std::string> (*)();

  std::string className;
  std::optional<std::string> apiPath;    // none for a class whose base name has no "_"
  std::optional<std::string> apiMethod;  // "GET" or "POST"
  BaseURL apiBaseURL = nullptr;          // the family base's; none gives no URL
  std::vector<std::string> keys;         // the entries the class's own accessors are bound to

  // Checks the class's own declarations and derives path and method from its name and its base's;
  // raises base::Exception (NSInternalInconsistencyException) for the three declaration errors.
  static TCRequestDescriptor make(std::string className, std::string_view superName,
                                  const std::vector<TCParamDeclaration>& declared, BaseURL baseURL);
  // The base URL with the path appended as a path component; none without either.
  std::optional<std::string> url() const;

  // The entry key of a generated getter ("param_" cut off; none for a name of 6 characters or
  // fewer) and setter ("setParam_" and ":" cut off; none for 9 or fewer).
  static std::optional<std::string> getterKey(std::string_view accessor);
  static std::optional<std::string> setterKey(std::string_view accessor);
};

class TCAPIRequest : public base::Dictionary {
 public:
  enum State : int32_t { kNew = 0, kLoading = 1, kCancelled = 2, kAnswered = 3 };

  // initWithURL:method:, an empty map in the new state.
  TCAPIRequest(std::optional<std::string> url, std::optional<std::string> method);
  // init of a declarative class: its descriptor's URL and method.
  explicit TCAPIRequest(const TCRequestDescriptor& descriptor);
  ~TCAPIRequest() override;
  TCAPIRequest(const TCAPIRequest&) = delete;
  TCAPIRequest& operator=(const TCAPIRequest&) = delete;

  // The class operations of TCAPIRequest itself: no base URL, path or method.
  static std::optional<std::string> APIBaseURL() { return std::nullopt; }

  // ---- The map: every operation goes through the entries of `params`.
  size_t count() const override;
  const base::Value* objectForKey(const base::Value& key) const override;
  const base::Value* objectForKey(std::string_view key) const override;
  const base::Value* objectForPlacedKey(
      const base::Value& key, size_t placement,
      base::FunctionRef<bool(const base::Value& stored)> same) const override;
  using base::Dictionary::objectForKey;
  void enumerate(Visitor visit) const override;
  bool isMutable() const override { return true; }
  void setObject(const base::Value& object, const base::Value& key) override;
  void removeObjectForKey(const base::Value& key) override;
  std::string className() const override { return "TCAPIRequest"; }

  const std::optional<std::string>& apiURL() const { return url_; }
  const std::optional<std::string>& method() const { return method_; }
  const base::Value& paramUserData() const { return userData_; }
  // Keeps the value and mirrors it as the entry "userData"; none removes that entry.
  void setParamUserData(base::Value userData);
  int32_t state() const { return state_.load(); }

  // New to loading; true only when this call moved it.
  bool tryLoad();
  // See the header comment; any thread.
  void cancel();
  // Drops the facade, the request key and the callback; the state stays.
  void reset();

  // Stores an intermediate reply (the merge: a stored reply's JSON goes into the new one's under
  // "jsonResponse"); changes no state, calls nobody.
  void responseProcess(const std::shared_ptr<APIResponse>& response);
  // The transport's reply: stored by the same merge, then loading to answered, and only when that
  // move happened the callback hears it. `api` is none for a reply of a second step.
  virtual void apiBaseDidResponse(APIBase* api, const std::shared_ptr<APIResponse>& response);
  // The transport's progress; nothing here.
  virtual void apiBaseDidSendBodyData(APIBase& /*api*/, long long /*bytesWritten*/, long long /*total*/,
                                      long long /*expected*/) {}
  virtual void apiBaseDidWriteData(APIBase& /*api*/, long long /*bytesWritten*/, long long /*total*/,
                                   long long /*expected*/) {}

  void setRequestKey(std::optional<std::string> key) { requestKey_ = std::move(key); }
  const std::optional<std::string>& requestKey() const { return requestKey_; }
  void setRezevazOAuth(std::weak_ptr<RezevazOAuthLink> facade) { facade_ = std::move(facade); }
  std::shared_ptr<RezevazOAuthLink> rezevazOAuth() const { return facade_.lock(); }
  void setCallback(std::weak_ptr<TCAPIRequestDelegate> callback) { callback_ = std::move(callback); }
  std::shared_ptr<TCAPIRequestDelegate> callback() const { return callback_.lock(); }
  const std::shared_ptr<APIResponse>& response() const { return response_; }

  // The entry of a generated accessor (the key rules of TCRequestDescriptor).
  base::Value paramGet(std::string_view getter) const;
  void paramSet(std::string_view setter, const base::Value& value);

 protected:
  // Moves loading to answered; true only when this call moved it.
  bool finishLoading();
  // A subclass's own work after a cancel that won, on the main thread.
  virtual void didCancel() {}

 private:
  void cancelOnMainThread();

  std::atomic<int32_t> state_{kNew};
  std::optional<std::string> url_;
  std::optional<std::string> method_;
  base::Value userData_;
  std::shared_ptr<base::Dictionary> params_ = base::Dictionary::create();
  std::optional<std::string> requestKey_;
  std::weak_ptr<RezevazOAuthLink> facade_;
  std::weak_ptr<TCAPIRequestDelegate> callback_;
  std::shared_ptr<APIResponse> response_;
};

// The members every declarative request class has: its descriptor (made on first use), init, and
// the constructor its subclasses pass their own descriptor through.
#define TC_DECLARE_REQUEST(Class, Super)                                       \
 public:                                                                       \
  static const TCRequestDescriptor& classDescriptor();                         \
  static std::optional<std::string> APIPath() {                                \
    return classDescriptor().apiPath;                                          \
  }                                                                            \
  static std::optional<std::string> APIMethod() {                              \
    return classDescriptor().apiMethod;                                        \
  }                                                                            \
  Class() : Super(classDescriptor()) {}                                        \
  std::string className() const override {                                     \
    return #Class;                                                             \
  }                                                                            \
                                                                               \
 protected:                                                                    \
  explicit Class(const TCRequestDescriptor& descriptor) : Super(descriptor) {} \
                                                                               \
 public:

// A "param_<key>" accessor pair bound to the entry <key>.
#define TC_PARAM(key)                             \
  base::Value param_##key() const {               \
    return paramGet("param_" #key);               \
  }                                               \
  void setParam_##key(const base::Value& value) { \
    paramSet("setParam_" #key ":", value);        \
  }
