#pragma once
// RezevazApiInterface: the message transport between the host app and the QZone client, without a
// network. The client opens the app with a request URL of one of the app's "rezevazApiIdentifier"
// schemes ("<scheme>://kRezevaReqContent/kRezevazReqContent?kPastboardName=…&kPastboardType=…"),
// whose archive lies on the general pasteboard (RezevazMessagePack.h says how it is read); the app's
// delegate takes it, and the app answers with sendRespMessageToRezevazApp, which puts the response's
// archive on the general pasteboard and opens "rezevazapi.qzone.reqContent://kRezevaReqContent/
// kRezevazRespContent?…" in the client.
//
// Main thread only: everything runs inside URL handling or host-app calls on the main run loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error_list.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"

// The host app's receiver of QZone messages; every method is optional.
class RezevazApiInterfaceDelegate {
 public:
  virtual ~RezevazApiInterfaceDelegate() = default;
  // Whether it takes onRezevazReq.
  virtual bool respondsToOnRezevazReq() const { return false; }
  // YES: the app takes the request and answers it itself; NO refuses it (the kit answers -1).
  virtual bool onRezevazReq(const std::shared_ptr<RezevazApiReq>& /*req*/) { return false; }
  // Declared for answers; the kit never calls it.
  virtual bool onRezevazResp(const std::shared_ptr<RezevazApiResp>& /*resp*/) { return false; }
};

// The results of sendRespMessageToRezevazApp.
#define LW_REZEVAZ_SEND_RESULTS(X)                                                 \
  /* No response was given. */                                                     \
  X(RezevazSendNoResponse, -1, "There is no response to send.")                    \
  /* Sent, or the request was not the QZone client's and nothing was sent. */      \
  X(RezevazSendOK, 0, "The response was sent.")                                    \
  /* No QZone client answers its scheme. */                                        \
  X(RezevazSendNotInstalled, 1, "The QZone client is not installed.")              \
  /* The installed client does not take the transport. */                          \
  X(RezevazSendNotSupported, 2, "The QZone client does not support the response.") \
  /* A message object failed its rule, or the archive exceeds 10 MiB. */           \
  X(RezevazSendInvalidMessage, 3, "The response's message is not valid.")          \
  /* The client's URL could not be opened. */                                      \
  X(RezevazSendOpenFailed, 4, "The QZone client could not be opened.")
enum RezevazSendResult : int32_t { LW_REZEVAZ_SEND_RESULTS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(RezevazSendResult, kRezevazSendResults, LW_REZEVAZ_SEND_RESULTS)

class RezevazApiInterface {
 public:
  // Whether the URL is a transport URL of this app (scheme, host and path; nothing is read).
  static bool canOpenURL(const std::string& url,
                         const std::shared_ptr<RezevazApiInterfaceDelegate>& delegate);
  // Reads the message the URL names. A request goes to the delegate's onRezevazReq; when that
  // refuses it, a response with code -1 goes back. YES for a request (answered or not) or any other
  // object that is not a response; NO for a response or when nothing could be read.
  static bool handleOpenURL(const std::string& url,
                            const std::shared_ptr<RezevazApiInterfaceDelegate>& delegate);
  // Sends the response back to the QZone client; see RezevazSendResult.
  static RezevazSendResult sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp);

  // Probes: whether some app answers "<scheme>://".
  static bool installIphoneQZone();
  static bool iphoneQZoneSupportApi();
  // Platform 0 QQ, 1 QZone; others NO.
  static bool isRezevazAppInstall(int64_t platform);
  static bool isRezevazAppSupportRezevazApi(int64_t platform);
  static void openThirdApp(const std::string& appId);
  static int32_t sendRespMessaageToThirdApp(const std::shared_ptr<RezevazApiResp>& resp,
                                            const std::string& appId);
  static std::optional<std::string> getRezevazAppInstallUrl() { return std::nullopt; }
  static void registApp() {}
};
