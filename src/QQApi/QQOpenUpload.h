#pragma once
// QQOpenUpload: the share-image upload the share page asks for. It re-encodes the image (a GIF goes
// as it is, a picture becomes a JPEG at the page's "quality", 0.4 by default), posts it as
// multipart/form-data with the user's identity and the kit's SDK facts to the share service's
// "/cgi-bin/qconn_share/upload_share_image" (or the page's "url"), and hands the parsed answer or an
// error to its delegate, with the page's "context".
//
// Results: {"data": <the server's JSON>} on success; on failure "data" is {"retcode", "msg",
// "httpcode"} as texts, the codes kQQOpenUpload* or the connection's own. A success reports the
// statistic 24 with 0 when the answer's "retcode" is 0 (else 1); a failure with a code reports it
// with 1. The answer is read up to kMaxResponseBytes; more is an error response.
//
// One process-wide instance; one upload at a time (a new one replaces the running one). The delegate
// is not retained. Main thread only: the connection calls back on the main run loop.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/url_connection.h"
#include "src/QQApi/QQApiInterfaceObject.h"

inline constexpr const char* kQQOpenUploadPath = "/cgi-bin/qconn_share/upload_share_image";
inline constexpr const char* kQQOpenUploadBoundary = "cC1122iAaB0xlJc";
inline constexpr double kQQOpenUploadDefaultTimeout = 90;
inline constexpr double kQQOpenUploadDefaultQuality = 0.4;
inline constexpr int32_t kQQOpenUploadDataEmpty = -8001;      // "upload data empty"
inline constexpr int32_t kQQOpenUploadErrorResponse = -8002;  // "upload error response"
inline constexpr int32_t kQQOpenUploadErrorJson = -8003;      // "upload error json"
inline constexpr size_t kQQOpenUploadMaxResponseBytes = 1024 * 1024;

class QQOpenUploadDelegate {
 public:
  virtual ~QQOpenUploadDelegate() = default;
  virtual void onQQOpenUploadResult(const std::shared_ptr<base::Dictionary>& /*result*/) {}
};

class QQOpenUpload : public std::enable_shared_from_this<QQOpenUpload>, private net::URLConnectionDelegate {
 public:
  static std::shared_ptr<QQOpenUpload> instance();
  // The instance if one was made; never makes it.
  static std::shared_ptr<QQOpenUpload> existingInstance();
  ~QQOpenUpload() override;

  // The upload id: answers the counter (from 1), then counts on.
  static uint32_t getUploadID();

  void postUploadImage();
  // Ends the running upload and clears the delegate, the image and the page's parameters.
  void cancelUpload();
  // The bytes postUploadImage() sends for uploadImageData (see above); none for none.
  std::optional<base::Data> compressImage() const;

  QQData uploadImageData;
  QQText uploadImageUrl;  // the caller fetches it into uploadImageData
  QQText accessToken, openId, appId;
  std::weak_ptr<QQOpenUploadDelegate> uploadDelegate;
  // The page's parameters: "url", "timeout", "quality", "upload_opts", "context".
  std::map<std::string, std::string> uploadDict;

  int32_t httpCode() const { return httpCode_; }
  const std::string& responseData() const { return responseData_; }

  // Where and how long the next upload goes: the page's "url" (percent-decoded) when it is an
  // http(s) address on one of the vendor's hosts (isQQVendorPageURL), else the share service's; the
  // page's "timeout" when it is 30 ... 300, else 90.
  std::string uploadURL() const;
  double timeout() const;

  // Drops the instance (tests).
  static void resetForTesting();

 private:
  QQOpenUpload() = default;
  friend std::shared_ptr<QQOpenUpload> makeQQOpenUpload();
  void deliver(base::Value data);
  void fail(int32_t code, const std::string& message);

  void connectionDidReceiveResponse(net::URLConnection& connection,
                                    const net::HTTPMessage& response) override;
  void connectionDidReceiveData(net::URLConnection& connection, std::string_view data) override;
  void connectionDidFinishLoading(net::URLConnection& connection) override;
  void connectionDidFailWithError(net::URLConnection& connection, const base::ErrorPtr& error) override;

  std::string responseData_;
  int32_t httpCode_ = 200;
  std::shared_ptr<net::URLConnection> uploadConnection_;
};
