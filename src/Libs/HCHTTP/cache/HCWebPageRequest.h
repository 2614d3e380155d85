#pragma once
// HCWebPageRequest: a request that, once it has downloaded an HTML or CSS page, fetches what the page
// needs (style sheets, scripts, images, frames, media) through a network queue of its own, each
// resource by an HCWebPageRequest in turn (so style sheets and frames are processed the same way),
// and then rewrites the page to point at the copies: as data: URIs with Base64 bodies, or as paths
// relative to the page's file. The result shows without the network.
//
// Only http and https resources are fetched. A resource whose URL a page above it is already
// fetching is not fetched again, and pages nest at most kMaxDepth deep, so pages that refer to one
// another end. A page takes at most kMaxResources resources.
//
// Threads. The reply is parsed on the request's thread (the network thread); the resources' queue
// reports on the main thread, where the page is rewritten and reported finished. While resources
// download, the page's operation stays executing and the page may be cancelled. libxml2 is
// initialised once for the process and never cleaned up while it runs; the work on documents is done
// under one process-wide parser lock.
//
// Listeners. The page is the delegate and the progress delegate of its resource requests and passes
// what they report to its own delegate and progress delegates (a resource's resources report through
// their page up to the top page). So the page's listeners hear of every resource request too. When
// the top page's delegate is an HCHTTPRequestRedirectDelegate that answers, a resource's redirect is
// put to it too (requestWillRedirectToURL with the resource request), and waits for its answer. The
// listeners passed on are the top page's as they were when it started fetching its resources.
//
// Locks. A page holds its own cancelledLock while it configures its resources, so a resource never
// takes a page's lock while it holds its own: what it needs from the pages above it (their URLs, the
// top page's listeners) is handed to it before it is queued, and a page answers its resources' queue
// (a failed resource, the end of the batch) in a later turn of the main loop, not inside the
// resource's report.
//
// A resource answered with a status outside 2xx (a 404 or 500 page) is not used: the page keeps that
// resource's URL as written.
//
// Encodings. An HTML page is read in the reply's charset; without one, in the encoding its byte-order
// mark or <meta> declares, else as UTF-8 when its bytes are valid UTF-8, else in the reply's encoding
// (the request's default). The rewritten page is written in the encoding it was read in and declares
// that one.

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error_list.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

class HCNetworkQueue;

enum HCWebPageContentType : int { PageContentNone = 0, PageContentHTML = 1, PageContentCSS = 2 };

enum HCURLReplacementMode : int {
  URLReplacementNone = 0,
  URLReplacementDataURI = 1,
  URLReplacementRelativePath = 2,
};

// Errors of the page step, in HCHTTPRequestErrorDomain beside the client's own (1 to 11).
#define HC_WEB_PAGE_ERRORS(X)                                                   \
  /* The CSS text could not be read from the reply (or its file). */            \
  X(HCWebPageUnreadableResponseError, 100, "Unable to read the response")       \
  /* The page could not be parsed, queried, or its CSS read or written back. */ \
  X(HCWebPageProcessingError, 101, "Unable to process the page")
enum HCWebPageErrorType : long { HC_WEB_PAGE_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(HCWebPageErrorType, kHCWebPageErrorCodes, HC_WEB_PAGE_ERRORS)
LW_ERROR_DOMAIN(kHCWebPageErrorCodes, HCHTTPRequestErrorDomain)

class HCWebPageRequest : public HCHTTPRequest,
                         public HCHTTPRequestDelegate,
                         public HCHTTPRequestAuthenticationDelegate,
                         public HCProgressDelegate {
 public:
  // How deep pages nest (a page is 0, its resources 1...): resources of a page this deep are not
  // fetched.
  static constexpr int kMaxDepth = 4;
  static constexpr size_t kMaxResources = 2000;

  struct Resource {
    std::string contentType;              // "application/octet-stream" when the reply named none
    std::optional<std::string> data;      // the body, for a page kept in memory
    std::optional<std::string> dataPath;  // the downloaded file, for a page kept on disk
    uint64_t readLimit = 0;               // how much of that file its received bytes allow to read back
    bool failed = false;                  // answered with an error status: the page keeps its URL
  };

  static std::shared_ptr<HCWebPageRequest> requestWithURL(std::optional<base::URL> url);
  HCWebPageRequest(Passkey key, std::optional<base::URL> url);
  ~HCWebPageRequest() override;

  int urlReplacementMode() const { return urlReplacementMode_; }
  void setUrlReplacementMode(int mode) { urlReplacementMode_ = mode; }
  int webContentType() const { return webContentType_; }
  std::shared_ptr<HCWebPageRequest> parentRequest() const { return parentRequest_; }
  void setParentRequest(std::shared_ptr<HCWebPageRequest> parent) { parentRequest_ = std::move(parent); }
  std::shared_ptr<HCNetworkQueue> externalResourceQueue() const;
  // Cancels the resources' queue too.
  void cancel() override;
  // By the URL text as found in the page (trimmed).
  std::map<std::string, Resource> resourceList() const;

  // The URLs inside "url(" and ")" of a style text, unquoted and trimmed, in order.
  static std::vector<std::string> CSSURLsFromString(std::string_view text);
  // The resource references a page's scan finds in an HTML text (style sheets, scripts, images,
  // frames, media, and the URLs of its style elements and attributes), as written and in the order
  // they are taken, before they are resolved against the page's URL; none when it cannot be parsed.
  static std::optional<std::vector<std::string>> resourceReferencesInHTML(std::string_view html);
  // The path of `to` relative to the folder of the file `from` ("../res/x.png"); empty when either
  // has no components or they do not differ before from's last component.
  static std::string relativePathTo(const std::string& to, const std::string& from);

  // ---- Resource queue callbacks (main thread) ----
  void externalResourceFetchSucceeded(const HCHTTPRequestPtr& request);
  void externalResourceFetchFailed(const HCHTTPRequestPtr& request);
  void finishedFetchingExternalResources(const std::shared_ptr<HCNetworkQueue>& queue);

  // ---- What the resource requests report, passed on to this page's listeners ----
  void requestStarted(const HCHTTPRequestPtr& r) override;
  void requestDidReceiveResponseHeaders(const HCHTTPRequestPtr& r, const HCHeaderMap& headers) override;
  void requestFinished(const HCHTTPRequestPtr& r) override;
  void requestFailed(const HCHTTPRequestPtr& r) override;
  void authenticationNeededForRequest(const HCHTTPRequestPtr& r) override;
  void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr& r) override;
  // Resource requests ask the page for credentials only when the top page's delegate answers them.
  bool answersAuthentication() const override;
  void requestDidSendBytes(const HCHTTPRequestPtr& r, long long bytes) override;
  void requestDidReceiveBytes(const HCHTTPRequestPtr& r, long long bytes) override;
  void requestIncrementUploadSizeBy(const HCHTTPRequestPtr& r, long long bytes) override;
  void requestIncrementDownloadSizeBy(const HCHTTPRequestPtr& r, long long bytes) override;

 protected:
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;
  void requestFinished() override;
  void markAsFinished() override;
  // A page and its resources are fetched on the request's thread.
  bool answersCacheHitsWhereStarted() const override { return false; }

 private:
  struct Document;  // the parsed HTML page

  // The top page's listeners, which hear everything, as the page hands them to its resources.
  struct Listeners {
    std::weak_ptr<HCHTTPRequestDelegate> delegate;
    std::weak_ptr<HCProgressDelegate> uploadProgress, downloadProgress;
    bool asksRedirects = false;  // the delegate takes the resources' redirect questions
  };
  Listeners listeners() const;
  int depth() const;
  void parseAsHTML();
  void parseAsCSS();
  bool readResourceURLs();
  bool updateResourceURLs();
  void addURLToFetch(const std::string& text);
  void startResourceDownloads();
  std::optional<std::string> contentForExternalURL(const std::string& key) const;
  std::string cachePathForRequest(HCWebPageRequest& resource);
  // The libxml2 name of the reply's encoding (null: the parser finds it).
  const char* encodingName() const;
  // The libxml2 name of the charset the reply's Content-Type names; null without one.
  const char* declaredEncodingName() const;
  void resourceWillRedirectToURL(const HCHTTPRequestPtr& r, const base::URL& url);
  // The page's part of the two queue callbacks above, in a later turn of the main loop.
  void resourceFailed(const HCHTTPRequestPtr& request);
  void finishFetching();
  std::optional<std::string> readResponseText(base::ErrorPtr* error) const;
  // Ends the page as a plain request (its reply as received, or as rewritten).
  void finishAsPlainRequest();
  void failPage(const base::ErrorPtr& error);
  void freeDocument();

  int urlReplacementMode_ = URLReplacementNone;
  int webContentType_ = PageContentNone;
  std::shared_ptr<HCWebPageRequest> parentRequest_;
  std::unique_ptr<Document> doc_;
  mutable std::mutex listMu_;
  std::map<std::string, Resource> resourceList_;           // under listMu_
  std::shared_ptr<HCNetworkQueue> externalResourceQueue_;  // under listMu_
  Listeners listeners_;                                    // under listMu_
  // The absolute URLs of the pages above this one, set by its page before it is queued.
  std::vector<std::string> pagesAbove_;
  bool pageFinishing_ = false;  // the final marking as finished is the page's own
  std::atomic<bool> markedFinished_{false};
};
