#pragma once
// Packing and reading the QZone transport's messages. RezevazMessagePack archives a request or
// response (root key "object"), checks its message objects and puts the archive on the general
// pasteboard under the MD5 text of the bundle identifier (of "kRezevazApiPastBoard" without one),
// building the response URL for the QZone client. RezevazMessageParse reads a message back from an
// incoming URL: the general pasteboard's item named by "kPastboardType", which must be 32 lower-case
// hexadecimal digits (anything else is not read and nothing is cleared), at most 10 MiB, and is
// cleared once read; the archive goes through RezevazArchive's allow-list.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiUtil.h"

inline constexpr const char* kRezevazApiIdentifier = "rezevazApiIdentifier";
inline constexpr const char* kRezevazQZoneScheme = "mqzone";
inline constexpr const char* kRezevazQZoneApiScheme = "rezevazapi.qzone.reqContent";
inline constexpr const char* kRezevazQQScheme = "mqq";
inline constexpr const char* kRezevazQQApiScheme = "rezevazapi.qq.reqContent";
inline constexpr const char* kRezevazHost = "kRezevaReqContent";
inline constexpr const char* kRezevazReqPath = "kRezevazReqContent";
inline constexpr const char* kRezevazRespPath = "kRezevazRespContent";
inline constexpr const char* kRezevazPastboardName = "kPastboardName";
inline constexpr const char* kRezevazPastboardType = "kPastboardType";
inline constexpr const char* kRezevazDefaultPastBoard = "kRezevazApiPastBoard";

class RezevazMessagePack {
 public:
  // The archive of a request or response; none for anything else.
  static std::optional<base::Data> dataWithRezevazReqMessage(const base::Value& message);
  // Each message object whose class is exactly RezevazBaseMessageObj passes its rule (a response's
  // are its request's); an empty or missing list passes.
  static bool messageVaild(const base::Value& message);
  // The pasteboard type of this app: the MD5 text of its bundle identifier.
  static std::string pasteboardType();
  // Puts the data on the general pasteboard; for platform 1 returns the response URL, else none.
  static std::optional<std::string> packRezevazRespMessage(const base::Data& data, int64_t platform);
  static void packRezevazReqMessage(const base::Data& data, const std::optional<std::string>& appId);
};

class RezevazMessageParse {
 public:
  // The message an incoming URL names (host "kRezevaReqContent", path "kRezevazReqContent" or
  // "kRezevazRespContent", a scheme of the app's "rezevazApiIdentifier" URL type); none otherwise.
  static base::Value parseRezevazMessage(const std::string& url);
  static base::Value getReqFromUrl(const RezevazUrlDecoder& decoder);
  static base::Value getRespFromUrl(const RezevazUrlDecoder& decoder);
  // Whether the decoded URL is one of the transport's (the three tests above).
  static bool isTransportUrl(const RezevazUrlDecoder& decoder);
};
