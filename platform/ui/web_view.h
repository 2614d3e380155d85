#pragma once
// ui::WebView: a web page view. It loads pages over the platform's HTTP transport (net::URLConnection,
// cookies from the shared store), reads them with the HTML parser (html_document.h) and keeps what
// it loaded: the request shown, the page's HTML text and document, the back/forward history. It
// draws the page headless as a simple flow: text lines, links in the link colour, images (fetched
// with the page) or a box with their alternative text.
//
// Navigations and what the delegate sees: loadRequest (Other), clickLink (LinkClicked), reload
// (Reload), goBack/goForward (BackForward), each redirect of a load (Other, with the next request:
// refusing it ends the load with kURLErrorCancelled; a redirect whose "Location" is no URL, such as
// a "data:" page with markup in it, ends it with kURLErrorBadURL) and each frame of a loaded page
// (Other, with WebRequest::isFrame set; frames are asked about but not loaded). A refused navigation
// changes nothing. A navigation to a URL of a scheme other than http, https, about, data and file
// that an installed app answers (device::InstalledApps) is handed to that app after the delegate
// allowed it, as the system opens such links; the web view then changes nothing and reports nothing
// more.
//
// Order of calls for a load: shouldStartLoadWithRequest (synchronously; NO stops there), then on the
// main run loop webViewDidStartLoad, the redirects' shouldStartLoadWithRequest, then
// webViewDidFinishLoad (after the page's frames were asked about and its images arrived) or
// webViewDidFailLoadWithError with an error of net::kURLErrorDomain. A new navigation or
// stopLoading() drops the load in progress (its connection is cancelled; nothing more is reported
// for it). History changes only when a load finishes: a new page drops the forward entries, a reload
// replaces the current entry, back and forward move in it.
//
// The delegate is held weakly. Main thread only; a loader must answer on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/url.h"
#include "platform/ui/html_document.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  base::Data body;
  // Header names sent only to the origins in boundOrigins ("scheme://host[:port]", net::originMatches):
  // a redirect to any other origin leaves them out.
  std::vector<std::string> originBoundHeaders = {};
  std::vector<std::string> boundOrigins = {};
  // Signs each send of the request to boundOrigins anew (net::URLRequest::signer): the first, each
  // redirect hop, and every reload, back or forward to it.
  std::function<void(const base::URL& url, std::vector<std::pair<std::string, std::string>>& headers)>
      signer = nullptr;
  // Set on the request the view asks its delegate about for a frame of the page shown (an
  // "<iframe src>"): the page's markup chose that address, nobody navigated, and nothing is loaded.
  // False for every navigation of the view itself.
  bool isFrame = false;
  // Set on the request the view asks its delegate about for a redirect of its load in progress: the
  // load's start, not the hop before, decides what it may make the owner do (navigationMayAct).
  bool isRedirect = false;

  // The value of the first header of that name (any case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebView;

// Which pages a road expects its answers from, by the page's address ("https://host/path?...").
using ExpectedPage = std::function<bool(const std::string& pageURL)>;

// The one rule for what a page may make the view's owner (the app or a kit) do: answer a login, a
// share or an authorisation, close a page as done or cancelled, open another app, switch to the
// browser, load a page of its choosing. A navigation the delegate is asked about may make it act only
// when it is the main frame's (a frame never: it is not followed, re-issued or let open an app),
// started by the user (a tapped link) or by the owner's own code (its loads, their redirects, its
// scripts), and comes from an https page (net::mayCarrySecret: the network forges a plain-http one)
// that `expected` accepts: for a tapped link the page shown (the document, not a load that may be on
// its way); for a redirect the load it belongs to, judged by what started it (a tap by the page shown
// when it was tapped, the owner's load as the owner's) and by every hop it made so far, never by the hop
// before alone: a load that left the expected pages gains nothing by coming back; for a reload, a back or
// a forward the whole record it repeats (its start and every hop, the page it goes to included); for a
// load the owner issues in place of one it refused, that one's start and the hops before its address;
// each redirect of either by that record and its hops since; for any other navigation the page shown or
// being loaded. Every delegate that acts on an address asks this before it acts (scripts/check_house.py).
bool navigationMayAct(const WebView& view, const WebRequest& request, WebViewNavigationType type,
                      const ExpectedPage& expected);

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView&, const WebRequest&, WebViewNavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, const base::Error&) {}
};

// One load of a loader; cancel() (or dropping the last reference) ends it silently.
class WebViewLoad {
 public:
  virtual ~WebViewLoad() = default;
  virtual void cancel() = 0;
};

// What fetches pages and their images. The default one goes over the network; tests may install
// their own. Every call back happens on the main run loop, never from inside load(). The network one
// sends no address that carries a token (net::addressCarriesSecret), nor a sign-in code when the client
// refuses those, in clear (net::mayCarrySecret), neither a load nor a redirect hop: that load fails
// with kURLErrorDomain kURLErrorSecureConnectionFailed and nothing goes out. A page's image is refused
// in clear with either.
class WebViewLoader {
 public:
  struct Client {
    // A redirect to `next` (its headers already those that may follow it): true follows it; false
    // ends the load with nothing more reported.
    std::function<bool(const WebRequest& next)> willRedirect;
    // The final URL and the body text, or an error (net::kURLErrorDomain).
    std::function<void(std::string url, std::string html, base::ErrorPtr error)> completion;
    // The view's WebView::refusesSignInCodesInClear(), for the load and each of its hops.
    bool refusesSignInCodesInClear = false;
  };
  using ResourceCompletion = std::function<void(std::optional<base::Data> data)>;

  virtual ~WebViewLoader() = default;
  virtual std::shared_ptr<WebViewLoad> load(const WebRequest& request, Client client) = 0;
  // A resource of a page (an image): its bytes, or none when it could not be had. A sign-in code in its
  // address is refused in clear as for the view's loads (`refusesSignInCodesInClear`).
  virtual std::shared_ptr<WebViewLoad> loadResource(const std::string& url, bool refusesSignInCodesInClear,
                                                    ResourceCompletion done);

  // The network loader: redirects followed (at most net::URLConnection::kMaxRedirects), cookies of
  // the shared store, an idle time-out of `timeout` seconds, bodies up to kMaxBodyBytes.
  static std::shared_ptr<WebViewLoader> network(double timeout = 60);
  static constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;
};

class WebView : public View {
 public:
  // At most this many images of a page are fetched.
  static constexpr size_t kMaxImages = 32;
  // The decoded bitmaps of one page's images hold together at most this: each image is decoded
  // within what the ones before it left (image.h), and shows as its placeholder past it. An image
  // that fails, is refused or does not fit is finished all the same: the page finishes loading.
  static constexpr size_t kMaxPageImageBytes = 2 * kMaxDecodedImageBytes;

  explicit WebView(Rect frame = {});
  ~WebView() override;
  static std::shared_ptr<WebView> create(Rect frame = {}) { return std::make_shared<WebView>(frame); }

  // The process's loader; null: the network loader.
  static void setLoader(std::shared_ptr<WebViewLoader> loader);
  // Web views of the process with a load (or its images) on its way.
  static int loadsInProgress();

  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
  // What an owner does when it goes: no delegate, the load stopped, out of its superview.
  void detach();
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // Whether a main-frame navigation to `url` the delegate lets through is handed to another app (a
  // scheme the web does not use that an installed app answers) rather than loaded.
  static bool handsToAnApp(const std::string& url);

  void loadRequest(const WebRequest& request) { navigate(request, WebViewNavigationType::Other, Move::Push); }
  struct LoadStart;
  // A load the owner issues in place of a navigation it refused (the same page with something added):
  // it keeps that navigation's start, `refused` as navigationStart() gave it while the delegate was
  // asked, so it may make the owner do no more than the refused one could. The delegate is asked about
  // it as Other; navigationMayAct judges it by that record. Prefer setRequestDecorator, which needs no
  // second load.
  void loadRequest(const WebRequest& request, LoadStart refused);
  // Adds to each request the view sends for a navigation of its own that the delegate let through (a
  // load, a tap, a script's, a reload, back and forward), after the delegate was asked and just before
  // it goes out: how an owner puts its headers on every page it loads without refusing the navigation
  // and loading a copy. Redirect hops carry what the transport keeps of the load's headers; images and
  // frames are not decorated. The request may already carry what the decorator adds (a reload of a
  // redirect hop): set a header, do not append it. Null: none.
  using RequestDecorator = std::function<void(WebRequest& request)>;
  void setRequestDecorator(RequestDecorator decorator) { decorator_ = std::move(decorator); }
  // Whether a sign-in code or a session key in an address (net::SecretFields::TokensAndSignInCodes) is
  // refused in clear as a token is, for a kit's sign-in pages, the only ones that carry them. Off: the
  // app's own browser loads a plain-http page whose "code" is an item's or a coupon's; tokens are refused
  // in clear either way.
  void setRefusesSignInCodesInClear(bool refuses) { refusesSignInCodes_ = refuses; }
  bool refusesSignInCodesInClear() const { return refusesSignInCodes_; }
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  // The user taps a link: the delegate sees LinkClicked.
  void clickLink(const std::string& url);
  // Taps the page's first link showing `text`; false when the page has none.
  bool tapLink(const std::string& text);
  void reload();
  void stopLoading();
  bool canGoBack() const { return index_ > 0; }
  bool canGoForward() const { return index_ + 1 < history_.size(); }
  void goBack();
  void goForward();
  bool isLoading() const { return loading_; }

  // The request of the page shown (or being loaded).
  const std::optional<WebRequest>& request() const { return request_; }
  // What started the load in progress (or the last one), kept for the rule above: whether a tap did,
  // the page shown when it was tapped, and the address of each hop the load made (its first request,
  // then each redirect followed). Each history entry keeps the record of the load that made it; a
  // reload, a back or a forward starts from that record (a reload from the load the view was left on),
  // its hops going on from there.
  struct LoadStart {
    bool tapped = false;
    std::string tappedOn;
    std::vector<std::string> hops;
  };
  const std::optional<LoadStart>& loadStart() const { return loadStart_; }
  // While the delegate is asked about a navigation of the main frame: the record its load would have
  // (a tap: the page tapped on and the link; a redirect: its load's start and hops, this one last; a
  // reload, back or forward: the record it repeats; the owner's load: its address). None at any other
  // time.
  const std::optional<LoadStart>& navigationStart() const { return asked_; }
  const std::string& html() const { return html_; }
  const HTMLDocument& document() const { return document_; }
  // The request of each history entry, oldest first.
  std::vector<WebRequest> history() const;
  bool scalesPageToFit() const { return scales_; }
  void setScalesPageToFit(bool v) { scales_ = v; }
  bool bounces() const { return bounces_; }
  void setBounces(bool v) { bounces_ = v; }
  // There is no script engine: every script is recorded (evaluatedScripts(), oldest first) and a few
  // forms are answered. "document.title" gives the page's title; an assignment of a quoted URL to
  // "location.href", "window.location.href" or "window.location" navigates there as the owner's own
  // load (the delegate sees Other: the script is the owner's code, nobody tapped) and gives "";
  // anything else (a call into the page's own functions such as "uploadImageCallback({...})") gives "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

  std::string debugText() const override { return request_ ? request_->url : std::string(); }
  void drawContent(Painter& painter) const override;

  // Where each item of the page is drawn in a view `width` points wide (a Break has none).
  struct Placed {
    size_t item;
    Rect rect;
  };
  std::vector<Placed> layoutPage(double width) const;

 private:
  enum class Move { Push, Replace, To };
  void navigate(const WebRequest& asked, WebViewNavigationType type, Move move, size_t to = 0,
                std::optional<LoadStart> repeats = std::nullopt);
  // Asks the delegate about a navigation whose load would have `start`, with navigationStart() set
  // while it answers.
  bool ask(const WebRequest& request, WebViewNavigationType type, const LoadStart& start);
  friend bool navigationMayAct(const WebView&, const WebRequest&, WebViewNavigationType, const ExpectedPage&);
  bool redirect(uint64_t load, const WebRequest& next);
  void finish(uint64_t load, const WebRequest& request, Move move, size_t to, std::string url,
              std::string html, base::ErrorPtr error);
  // The page a load brought becomes the view's: its document, its place in the history, its frames
  // asked about and its images loaded. Out of memory before its images started, the view is put back as
  // it was (std::bad_alloc goes on to finish(), which fails the load).
  void show(uint64_t load, const WebRequest& request, Move move, size_t to, std::string url,
            std::string html);
  void fail(uint64_t load, base::ErrorPtr error);
  // Fails the load for want of memory (stopping what it started) without asking for any.
  void failWithoutMemory(uint64_t load);
  void askAboutFrames(uint64_t load);
  void loadImages(uint64_t load);
  // Decodes one fetched image of the page within what the page's images may still hold.
  void takeImage(size_t index, const base::Data& data);
  void finished(uint64_t load);
  void setLoading(bool loading);

  std::weak_ptr<WebViewDelegate> delegate_;
  std::optional<WebRequest> request_;
  std::optional<LoadStart> loadStart_;
  std::string html_;
  HTMLDocument document_;
  std::vector<std::optional<ImagePtr>> images_;  // by image item, in page order
  struct Entry {
    WebRequest request;
    LoadStart start;  // the record of the load that made the entry
  };
  std::vector<Entry> history_;
  size_t index_ = 0;
  std::optional<LoadStart> asked_;  // navigationStart()
  RequestDecorator decorator_;
  bool refusesSignInCodes_ = false;
  uint64_t loadSeq_ = 0;
  bool loading_ = false;
  size_t imagesPending_ = 0;
  size_t imageBytes_ = 0;  // what the decoded images of the page hold
  std::shared_ptr<WebViewLoad> current_;
  std::vector<std::shared_ptr<WebViewLoad>> imageLoads_;
  bool scales_ = false;
  bool bounces_ = true;
  std::vector<std::string> scripts_;
};

}  // namespace ui
