#pragma once
// RezevazApiInterface: the message transport to the QZone client. This build carries the calls the
// login facade makes; until the transport comes no URL is the client's and nothing is sent.
// Main thread only.

#include <memory>
#include <string>

class RezevazSessionDelegate;

class RezevazApiInterface {
 public:
  // Whether the URL is a QZone client's message reply that this interface handles.
  static bool canOpenURL(const std::string& url, const std::shared_ptr<RezevazSessionDelegate>& delegate);
  // Reads the message the URL names and passes it to the delegate; YES when handled.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<RezevazSessionDelegate>& delegate);
  // Sends a response message back to the QZone client; NO when it could not.
  static bool sendRespMessageToRezevazApp(const std::shared_ptr<void>& message);
};
