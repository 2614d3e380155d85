#pragma once
// The listeners of an HCHTTPRequest and the configurable callback names ("selectors").
//
// HCHTTPRequestDelegate is what a request's delegate and its queue object implement; every method
// has an empty default. Two callbacks change what the request does when a listener has them, so
// they live in interfaces of their own that a listener implements besides the delegate one:
// HCHTTPRequestRedirectDelegate (a redirect then waits for the listener to call redirectToURL) and
// HCHTTPRequestDataDelegate (body bytes then go to the listener instead of the response buffer).
// HCHTTPRequestAuthenticationDelegate is asked for credentials.
// HCProgressDelegate is what a progress delegate (an indicator or a queue) implements.
//
// All of these are called on the main thread. The request holds its delegate and progress delegates
// weakly: a listener that is gone is skipped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/url.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCHTTPRequest;
using HCHTTPRequestPtr = std::shared_ptr<HCHTTPRequest>;

class HCHTTPRequestDelegate {
 public:
  virtual ~HCHTTPRequestDelegate() = default;
  virtual void requestStarted(const HCHTTPRequestPtr&) {}
  virtual void requestDidReceiveResponseHeaders(const HCHTTPRequestPtr&, const HCHeaderMap&) {}
  virtual void requestRedirected(const HCHTTPRequestPtr&) {}
  virtual void requestFinished(const HCHTTPRequestPtr&) {}
  virtual void requestFailed(const HCHTTPRequestPtr&) {}
};

// A listener that supplies credentials when a server (or proxy) asks for them. A request asks its
// delegate (or, without one, its queue object) only when it implements this interface; otherwise
// the authentication-needed block, if set, runs instead. The listener sets the credentials on the
// request and calls retryUsingSuppliedCredentials, or calls cancelAuthentication.
class HCHTTPRequestAuthenticationDelegate {
 public:
  virtual ~HCHTTPRequestAuthenticationDelegate() = default;
  virtual void authenticationNeededForRequest(const HCHTTPRequestPtr& request) = 0;
  virtual void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr& request) = 0;
  // Whether the listener takes the question now (a relay such as a network queue answers only when
  // its own listener would).
  virtual bool answersAuthentication() const { return true; }

  // The listener as one that takes credential questions now, else null (the caller keeps it alive).
  static HCHTTPRequestAuthenticationDelegate* answering(HCHTTPRequestDelegate* listener) {
    auto* asked = dynamic_cast<HCHTTPRequestAuthenticationDelegate*>(listener);
    return asked && asked->answersAuthentication() ? asked : nullptr;
  }
};

class HCHTTPRequestRedirectDelegate {
 public:
  virtual ~HCHTTPRequestRedirectDelegate() = default;
  virtual void requestWillRedirectToURL(const HCHTTPRequestPtr& request, const base::URL& url) = 0;
  // Whether the listener takes the redirect decision now (a relay such as a network queue answers
  // only when its own listener would).
  virtual bool answersWillRedirect() const { return true; }
};

class HCHTTPRequestDataDelegate {
 public:
  virtual ~HCHTTPRequestDataDelegate() = default;
  virtual void requestDidReceiveData(const HCHTTPRequestPtr& request, const std::string& data) = 0;
};

class HCProgressDelegate {
 public:
  virtual ~HCProgressDelegate() = default;
  // The fraction done, 0 to 1 (an indicator).
  virtual void setProgress(float) {}
  virtual void requestDidSendBytes(const HCHTTPRequestPtr&, long long) {}
  virtual void requestDidReceiveBytes(const HCHTTPRequestPtr&, long long) {}
  virtual void requestIncrementUploadSizeBy(const HCHTTPRequestPtr&, long long) {}
  virtual void requestIncrementDownloadSizeBy(const HCHTTPRequestPtr&, long long) {}
};

// A callback name: a method of some listener class. The delegate "answers" it when it is an object
// of that class (checked with a cross-cast, so the method may belong to any interface the delegate
// implements).
//
//   request->setDidFinishSelector(HCSelector<>(&MyScreen::onFinish));
template <class... Args>
class HCSelector {
 public:
  HCSelector() = default;
  template <class T>
  HCSelector(void (T::*method)(const HCHTTPRequestPtr&, Args...))  // NOLINT: implicit on purpose
      : answers_([](HCHTTPRequestDelegate* d) { return dynamic_cast<T*>(d) != nullptr; }),
        call_([method](HCHTTPRequestDelegate* d, const HCHTTPRequestPtr& r, Args... args) {
          if (auto* t = dynamic_cast<T*>(d)) (t->*method)(r, args...);
        }) {}

  explicit operator bool() const { return static_cast<bool>(call_); }
  bool answers(HCHTTPRequestDelegate& delegate) const { return answers_ && answers_(&delegate); }
  // Sends the call when the delegate answers it; returns whether it did.
  bool send(HCHTTPRequestDelegate& delegate, const HCHTTPRequestPtr& request, Args... args) const {
    if (!answers(delegate)) return false;
    call_(&delegate, request, args...);
    return true;
  }

 private:
  // They take a pointer: a cast of a reference's address would be checked against null for nothing.
  std::function<bool(HCHTTPRequestDelegate*)> answers_;
  std::function<void(HCHTTPRequestDelegate*, const HCHTTPRequestPtr&, Args...)> call_;
};
