#pragma once
// WIWebImageDownloader: fetches one image over HTTP on the main run loop, optionally handing out
// partial images while the bytes arrive (progressive), and has every image force-decoded by
// WIWebImageDecoder before its delegate sees it.
//
// The request is a GET that follows up to 5 redirects (net::RedirectChain). It times out after 15 s without
// news from the server (an idle time-out, counted again whenever bytes arrive), however long a steady
// download takes. A normal download runs in the loop's common modes; a low-priority one only in the default
// mode. Bodies are bounded by kMaxImageBytes (a larger one fails with kNetworkErrorDomain -1103). Connections
// are kept alive: a download runs in one of a few connection slots, and the next download in that slot to the
// same host reuses the connection.
//
// Callback contract (main thread, from the main run loop): every ending but "could not start" posts
// kStopNotification once; then exactly one of
//   - imageDownloaderDidFinish and, when answersFinishedImage(), imageDownloaderDidFinishWithImage
//     (null when the bytes form no image) once the image has been decoded;
//   - imageDownloaderDidFailWithError: nil when the connection could not be made, NSURLErrorDomain
//     with the status as code for an HTTP status of 400 or more, else the transport's error.
// Partial images (progressive, a known content length, answersPartialImage()) arrive in order before
// the final image; none arrives for the last chunk. After cancel() the delegate hears nothing more.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/net/redirect.h"
#include "platform/ui/image.h"
#include "platform/ui/image_incremental.h"
#include "src/Libs/WIWebImage/WIWebImageDecoder.h"

class WIWebImageDownloader;

class WIWebImageDownloaderDelegate {
 public:
  virtual ~WIWebImageDownloaderDelegate() = default;
  // Whether the delegate takes the image callbacks; without them no image is made at all.
  virtual bool answersPartialImage() const { return false; }
  virtual bool answersFinishedImage() const { return false; }
  virtual void imageDownloaderDidFinish(WIWebImageDownloader&) {}
  virtual void imageDownloaderDidFinishWithImage(WIWebImageDownloader&, const ui::ImagePtr&) {}
  virtual void imageDownloaderDidUpdatePartialImage(WIWebImageDownloader&, const ui::ImagePtr&) {}
  virtual void imageDownloaderDidFailWithError(WIWebImageDownloader&, const base::ErrorPtr&) {}
};

// A network-activity indicator the image downloads drive: the app shows none unless it registers one
// (WIWebImageDownloader::setSharedActivityIndicator). Main thread.
class WINetworkActivityIndicator {
 public:
  virtual ~WINetworkActivityIndicator() = default;
  virtual void startActivity() = 0;  // a download started (kStartNotification)
  virtual void stopActivity() = 0;   // a download ended (kStopNotification)
};

class WIWebImageDownloader : public WIWebImageDecoderDelegate,
                             public std::enable_shared_from_this<WIWebImageDownloader> {
 public:
  static constexpr const char* kStartNotification = "WIWebImageDownloadStartNotification";
  static constexpr const char* kStopNotification = "WIWebImageDownloadStopNotification";
  static constexpr const char* kURLErrorDomain = net::kURLErrorDomain;
  static constexpr double kTimeout = 15.0;
  static constexpr int kMaxRedirects = 5;
  static constexpr size_t kMaxImageBytes = size_t{64} << 20;

  // Makes a downloader, starts it on the main thread (waiting for that) and returns it.
  static std::shared_ptr<WIWebImageDownloader> downloaderWithURL(
      const base::URL& url, std::weak_ptr<WIWebImageDownloaderDelegate> delegate, base::Value userInfo = {},
      bool lowPriority = false);
  // The indicator the factory above ties to the start and stop notifications, once however many
  // downloaders it makes; none (the default) ties nothing. Main thread.
  static void setSharedActivityIndicator(std::shared_ptr<WINetworkActivityIndicator> indicator);
  // Kept for callers of the old interface: the number of downloads is not limited.
  static void setMaxConcurrentDownloads(unsigned) {}

  ~WIWebImageDownloader() override;

  // Main thread.
  void start();
  void cancel();

  const base::URL& url() const { return url_; }
  std::weak_ptr<WIWebImageDownloaderDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<WIWebImageDownloaderDelegate> d) { delegate_ = std::move(d); }
  bool isConnected() const { return stream_ != nullptr; }
  const std::string& imageData() const { return imageData_; }
  const base::Value& userInfo() const { return userInfo_; }
  void setUserInfo(base::Value v) { userInfo_ = std::move(v); }
  bool lowPriority() const { return lowPriority_; }
  void setLowPriority(bool v) { lowPriority_ = v; }
  bool progressive() const { return progressive_; }
  void setProgressive(bool v) { progressive_ = v; }
  uint32_t expectedSize() const { return expectedSize_; }
  unsigned long width() const { return width_; }
  unsigned long height() const { return height_; }

  void imageDecoder(WIWebImageDecoder& decoder, const ui::ImagePtr& image,
                    const base::Value& userInfo) override;

  explicit WIWebImageDownloader(base::URL url);

 private:
  bool open(const base::URL& url);
  void onEvent(net::ReadStream& stream, net::StreamEvent event);
  // False when the response ended the download (error status, redirect).
  bool onResponse(const net::HTTPMessage& response);
  void onData(std::string_view chunk);
  void onFinish();
  void fail(const base::ErrorPtr& error);
  // Closes the stream; `keepConnection` (a whole reply) leaves its connection to the slot's next download.
  void stopConnection(bool keepConnection = false);
  void updatePartialImage(std::string_view chunk);

  base::URL url_;
  base::URL current_;
  std::weak_ptr<WIWebImageDownloaderDelegate> delegate_;
  std::shared_ptr<net::ReadStream> stream_;
  // The connection slot this download holds while its stream is open (main thread).
  std::optional<size_t> slot_;
  std::shared_ptr<base::Timer> timeout_;
  std::string imageData_;
  base::Value userInfo_;
  bool lowPriority_ = false;
  bool progressive_ = false;
  bool responded_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  net::RedirectChain redirects_{kMaxRedirects};
  uint32_t expectedSize_ = 0;
  unsigned long width_ = 0, height_ = 0;
  std::unique_ptr<ui::IncrementalImageDecoder> incremental_;
  // Partial images are numbered so that one decoded late never follows a newer one or the final image.
  long partialSent_ = 0, partialShown_ = 0;
};
