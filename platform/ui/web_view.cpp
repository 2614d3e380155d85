#include "platform/ui/web_view.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/bundle.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/installed_apps.h"
#include "platform/net/errors.h"
#include "platform/net/url_connection.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_measurer.h"

namespace ui {
namespace {

int& loadsInProgressCount() {
  static int n = 0;
  return n;
}

constinit base::SharedInstance<WebViewLoader> gLoader{base::SharedScope::kPlatform};

std::shared_ptr<WebViewLoader> loader() {
  return gLoader.get([] { return WebViewLoader::network(); });
}

base::ErrorPtr urlErrorOf(long code, const char* description) {
  return base::Error::make(net::kURLErrorDomain, code, description);
}

// ---- The network loader

WebRequest webRequest(const net::URLRequest& r) {
  WebRequest w;
  w.url = r.url.absoluteString();
  w.method = r.method;
  w.headers = r.headers;
  w.body = base::Data(r.body);
  w.originBoundHeaders = r.originBoundHeaders;
  w.boundOrigins = r.boundOrigins;
  w.signer = r.signer;
  return w;
}

// Whether an address that carries a secret of `fields` would go out in clear: every page load, redirect
// hop and image asks here, whatever a setting or a page made the address.
bool secretInClear(const std::string& url, net::SecretFields fields) {
  return net::addressCarriesSecret(url, fields) && !net::mayCarrySecret(url);
}

// The failure of a load the memory could not carry on, made ahead (the first view makes it): when no
// memory is left at all, an error made where the load fails would fail too, and the load never end.
const base::Error& noMemoryError() {
  static const auto& error = *new const base::ErrorPtr(net::urlError(net::posixError(ENOMEM)));
  return *error;
}

base::ErrorPtr clearSecretError() {
  return urlErrorOf(net::kURLErrorSecureConnectionFailed, "a secret is sent only over TLS");
}

// One page or resource over a URL connection; the connection is cancelled with it.
class NetworkLoad : public WebViewLoad,
                    public net::URLConnectionDelegate,
                    public std::enable_shared_from_this<NetworkLoad> {
 public:
  NetworkLoad(WebViewLoader::Client client, WebViewLoader::ResourceCompletion resource)
      : client_(std::move(client)), resource_(std::move(resource)) {}
  ~NetworkLoad() override { cancel(); }

  void start(const WebRequest& request, double timeout) {
    auto url = base::URL::parse(request.url);
    const bool bad = !url || url->scheme().empty();
    if (bad || secretInClear(request.url, fields())) {
      std::weak_ptr<NetworkLoad> weak = weak_from_this();
      base::RunLoop::current()->perform([weak, bad] {
        if (auto s = weak.lock())
          s->end({}, bad ? urlErrorOf(net::kURLErrorBadURL, "unsupported URL") : clearSecretError());
      });
      return;
    }
    net::URLRequest r{
        .url = *url, .method = request.method, .body = request.body.str(), .timeoutInterval = timeout};
    r.headers = request.headers;
    r.followsRedirects = true;
    r.handlesCookies = true;
    r.originBoundHeaders = request.originBoundHeaders;
    r.boundOrigins = request.boundOrigins;
    r.signer = request.signer;
    connection_ = net::URLConnection::start(std::move(r), weak_from_this());
  }

  void cancel() override {
    if (connection_) connection_->cancel();
    connection_.reset();
  }

  bool connectionWillSendRequest(net::URLConnection& c, net::URLRequest& next,
                                 const net::HTTPMessage&) override {
    const std::string to = next.url.absoluteString();
    if (!client_.willRedirect || client_.willRedirect(webRequest(next))) {
      if (!secretInClear(to, fields())) return true;
      c.cancel();
      end({}, clearSecretError());
      return false;
    }
    c.cancel();
    connection_.reset();
    return false;
  }
  void connectionDidReceiveResponse(net::URLConnection& c, const net::HTTPMessage& response) override {
    status_ = response.statusCode();
    // Redirects are followed, so one that arrives as the response named an address the view cannot go
    // to (a "data:" page, text that is no URL): the load fails rather than showing the redirect's own
    // body at the old address.
    if (net::isRedirectStatus(status_) && response.headerField("Location")) {
      c.cancel();
      return end({}, urlErrorOf(net::kURLErrorBadURL, "bad URL"));
    }
  }
  void connectionDidReceiveData(net::URLConnection& c, std::string_view data) override {
    if (body_.size() + data.size() > WebViewLoader::kMaxBodyBytes) {
      c.cancel();
      return end({}, urlErrorOf(net::kURLErrorDataTooLarge, "resource exceeds maximum size"));
    }
    body_.append(data);
  }
  void connectionDidFinishLoading(net::URLConnection& c) override {
    url_ = c.request().url.absoluteString();
    end(std::move(body_), nullptr);
  }
  void connectionDidFailWithError(net::URLConnection& c, const base::ErrorPtr& error) override {
    url_ = c.request().url.absoluteString();
    end({}, net::urlError(error));
  }

 private:
  // What counts as a secret: a page's image is refused any of them in clear; a page as its view asks.
  net::SecretFields fields() const {
    return client_.refusesSignInCodesInClear ? net::SecretFields::TokensAndSignInCodes
                                             : net::SecretFields::Tokens;
  }
  void end(std::string body, base::ErrorPtr error) {
    connection_.reset();
    auto keep = shared_from_this();
    if (resource_) {
      auto done = std::move(resource_);
      resource_ = nullptr;
      if (!error && status_ >= 200 && status_ < 300)
        done(base::Data(std::move(body)));
      else
        done(std::nullopt);
    } else if (client_.completion) {
      auto done = std::move(client_.completion);
      client_.completion = nullptr;
      done(url_, std::move(body), std::move(error));
    }
  }

  WebViewLoader::Client client_;
  WebViewLoader::ResourceCompletion resource_;
  std::shared_ptr<net::URLConnection> connection_;
  std::string body_, url_;
  int status_ = 0;
};

class NetworkLoader : public WebViewLoader {
 public:
  explicit NetworkLoader(double timeout) : timeout_(timeout) {}
  std::shared_ptr<WebViewLoad> load(const WebRequest& request, Client client) override {
    auto l = std::make_shared<NetworkLoad>(std::move(client), nullptr);
    l->start(request, timeout_);
    return l;
  }
  std::shared_ptr<WebViewLoad> loadResource(const std::string& url, bool refusesSignInCodesInClear,
                                            ResourceCompletion done) override {
    Client client;
    client.refusesSignInCodesInClear = refusesSignInCodesInClear;
    auto l = std::make_shared<NetworkLoad>(std::move(client), std::move(done));
    WebRequest r;
    r.url = url;
    l->start(r, timeout_);
    return l;
  }

 private:
  double timeout_;
};

// ---- Drawing

constexpr double kMargin = 8, kGap = 6, kFontSize = 15, kImageMaxHeight = 160, kPlaceholderHeight = 40;

Color textColor() {
  return Color::colorWithRed(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1);
}
Color linkColor() {
  return Color::colorWithRed(0x1a / 255.0, 0x0d / 255.0, 0xab / 255.0, 1);
}

}  // namespace

std::optional<std::string> WebRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::equalsIgnoringASCIICase(n, name)) return v;
  return std::nullopt;
}

std::shared_ptr<WebViewLoad> WebViewLoader::loadResource(const std::string&, bool, ResourceCompletion done) {
  LW_DCHECK_MAIN_THREAD();
  base::RunLoop::current()->perform([done] { done(std::nullopt); });
  return nullptr;
}

std::shared_ptr<WebViewLoader> WebViewLoader::network(double timeout) {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<NetworkLoader>(timeout);
}

WebView::WebView(Rect frame) : View(frame) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(Color::whiteColor());
  noMemoryError();
}

WebView::~WebView() {
  if (loading_) --loadsInProgressCount();
}

void WebView::detach() {
  LW_DCHECK_MAIN_THREAD();
  delegate_.reset();
  stopLoading();
  removeFromSuperview();
}

void WebView::setLoader(std::shared_ptr<WebViewLoader> l) {
  LW_DCHECK_MAIN_THREAD();
  gLoader.set(std::move(l));
}

int WebView::loadsInProgress() {
  LW_DCHECK_MAIN_THREAD();
  return loadsInProgressCount();
}

void WebView::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  loadsInProgressCount() += loading ? 1 : -1;
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  LW_DCHECK_MAIN_THREAD();
  WebRequest r;
  r.url = baseURL.empty() ? "about:blank" : baseURL;
  auto keep = shared_from_this();
  LoadStart start{.tapped = false, .tappedOn = {}, .hops = {r.url}};
  if (!ask(r, WebViewNavigationType::Other, start)) return;
  stopLoading();
  uint64_t load = ++loadSeq_;
  setLoading(true);
  request_ = r;
  loadStart_ = std::move(start);
  std::weak_ptr<View> weak = weak_from_this();
  // The block's own copy of the page goes on to be read, not copied again: a copy the memory cannot
  // hold there would leave the load never ending.
  base::RunLoop::main()->perform([weak, load, r, page = html]() mutable {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || load != self->loadSeq_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
    self->finish(load, r, Move::Push, 0, r.url, std::move(page), nullptr);
  });
}

void WebView::clickLink(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  WebRequest r;
  r.url = url;
  navigate(r, WebViewNavigationType::LinkClicked, Move::Push);
}

bool WebView::tapLink(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  std::string url = document_.linkWithText(text);
  if (url.empty()) return false;
  clickLink(url);
  return true;
}

void WebView::reload() {
  LW_DCHECK_MAIN_THREAD();
  if (request_) navigate(*request_, WebViewNavigationType::Reload, Move::Replace, 0, loadStart_);
}

void WebView::loadRequest(const WebRequest& request, LoadStart refused) {
  LW_DCHECK_MAIN_THREAD();
  navigate(request, WebViewNavigationType::Other, Move::Push, 0, std::move(refused));
}

void WebView::stopLoading() {
  LW_DCHECK_MAIN_THREAD();
  ++loadSeq_;
  if (current_) current_->cancel();
  current_.reset();
  for (auto& l : imageLoads_)
    if (l) l->cancel();
  imageLoads_.clear();
  imagesPending_ = 0;
  setLoading(false);
}

std::vector<WebRequest> WebView::history() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<WebRequest> requests;
  requests.reserve(history_.size());
  for (const auto& entry : history_) requests.push_back(entry.request);
  return requests;
}

void WebView::goBack() {
  LW_DCHECK_MAIN_THREAD();
  if (canGoBack())
    navigate(history_[index_ - 1].request, WebViewNavigationType::BackForward, Move::To, index_ - 1,
             history_[index_ - 1].start);
}

void WebView::goForward() {
  LW_DCHECK_MAIN_THREAD();
  if (canGoForward())
    navigate(history_[index_ + 1].request, WebViewNavigationType::BackForward, Move::To, index_ + 1,
             history_[index_ + 1].start);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  LW_DCHECK_MAIN_THREAD();
  scripts_.push_back(script);
  std::string s = script;
  while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  if (s == "document.title") return document_.title();
  for (std::string_view target : {"window.location.href", "location.href", "window.location"}) {
    if (!s.starts_with(target)) continue;
    std::string_view rest = std::string_view(s).substr(target.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') break;
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.size() < 2 || (rest.front() != '\'' && rest.front() != '"') || rest.back() != rest.front())
      break;
    // The owner's script moves the page: its own navigation, not a tap of the user's.
    WebRequest r;
    r.url = std::string(rest.substr(1, rest.size() - 2));
    navigate(r, WebViewNavigationType::Other, Move::Push);
    break;
  }
  return {};
}

bool navigationMayAct(const WebView& view, const WebRequest& request, WebViewNavigationType type,
                      const ExpectedPage& expected) {
  LW_DCHECK_MAIN_THREAD();
  if (request.isFrame || !expected) return false;
  auto trusted = [&](const std::string& page) { return net::mayCarrySecret(page) && expected(page); };
  // The start of a record and its hops, the last one (the address the navigation goes to) only when
  // asked: a page the view loaded before is judged as the page it was.
  auto recordTrusted = [&](const WebView::LoadStart& start, bool withLast) {
    if (start.hops.empty() || (start.tapped && !trusted(start.tappedOn))) return false;
    return std::all_of(start.hops.begin(), start.hops.end() - (withLast ? 0 : 1), trusted);
  };
  // A redirect: the hops its load made so far.
  if (request.isRedirect) return view.loadStart() && recordTrusted(*view.loadStart(), true);
  if (view.asked_) {
    // A reload, back or forward: the record it repeats, the page it goes to included. A tap: by the page
    // tapped on, the document (its record's start). A load issued in place of a refused one: as that one
    // would be, by its tap and the hops before its address. A fresh load of the owner's own (one hop, no
    // tap), or one that replaces such a load, is the owner's, judged below.
    const WebView::LoadStart& start = *view.asked_;
    const bool repeatsPage =
        type == WebViewNavigationType::Reload || type == WebViewNavigationType::BackForward;
    if (repeatsPage || start.tapped || start.hops.size() > 1) return recordTrusted(start, repeatsPage);
  }
  std::string source;
  if (type == WebViewNavigationType::LinkClicked)
    source = view.document().url();
  else if (view.request())
    source = view.request()->url;
  return !source.empty() && trusted(source);
}

bool WebView::handsToAnApp(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto scheme = device::InstalledApps::schemeOf(url);
  if (!scheme) return false;
  const std::string lower = base::lowercaseString(*scheme);
  const bool web =
      lower == "http" || lower == "https" || lower == "about" || lower == "data" || lower == "file";
  return !web && device::InstalledApps::shared().canOpenURL(url);
}

bool WebView::ask(const WebRequest& request, WebViewNavigationType type, const LoadStart& start) {
  auto d = delegate_.lock();
  if (!d) return true;
  // Kept across a delegate that starts another navigation while it answers.
  auto outerStart = std::exchange(asked_, start);
  const bool allowed = d->webViewShouldStartLoadWithRequest(*this, request, type);
  asked_ = std::move(outerStart);
  return allowed;
}

void WebView::navigate(const WebRequest& asked, WebViewNavigationType type, Move move, size_t to,
                       std::optional<LoadStart> repeats) {
  auto keep = shared_from_this();
  // A new load of the view's own (a reload or a move in the history re-issues a request that a
  // redirect made): never taken for a redirect or a frame.
  WebRequest request = asked;
  request.isRedirect = false;
  request.isFrame = false;
  // A reload, back, forward or re-issue goes on from the record it repeats (whatever its hops were, a
  // tap on another site's page stays that tap); anything else starts afresh.
  const bool tapped = type == WebViewNavigationType::LinkClicked;
  LoadStart start =
      repeats ? std::move(*repeats)
              : LoadStart{.tapped = tapped, .tappedOn = tapped ? document_.url() : std::string(), .hops = {}};
  if (start.hops.empty() || start.hops.back() != request.url) start.hops.push_back(request.url);
  if (!ask(request, type, start)) return;
  // A page may send the user to another app: a link of a scheme the web does not use that an
  // installed app answers is handed to that app, and the page stays as it is.
  if (handsToAnApp(request.url)) {
    device::InstalledApps::shared().openURL(request.url, base::Bundle::mainBundle()->bundleIdentifier());
    return;
  }
  stopLoading();
  uint64_t load = ++loadSeq_;
  setLoading(true);
  request_ = request;
  loadStart_ = std::move(start);
  std::weak_ptr<View> weak = weak_from_this();
  base::RunLoop::main()->perform([weak, load, request, move, to] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || load != self->loadSeq_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
    if (load != self->loadSeq_) return;
    if (request.url == "about:blank") return self->finish(load, request, move, to, request.url, "", nullptr);
    try {
      WebViewLoader::Client client;
      client.refusesSignInCodesInClear = self->refusesSignInCodes_;
      client.willRedirect = [weak, load](const WebRequest& next) {
        auto s = std::static_pointer_cast<WebView>(weak.lock());
        return s && s->redirect(load, next);
      };
      client.completion = [weak, load, request, move, to](std::string url, std::string html,
                                                          base::ErrorPtr error) {
        if (auto s = std::static_pointer_cast<WebView>(weak.lock()))
          s->finish(load, request, move, to, std::move(url), std::move(html), std::move(error));
      };
      // What the owner adds to its page loads goes on here, after the question: the navigation asked
      // about is the one that loads.
      WebRequest out = request;
      if (self->decorator_) self->decorator_(out);
      self->current_ = loader()->load(out, std::move(client));
    } catch (const std::bad_alloc&) {
      // No memory to start the load: it fails (let out, the view would stay loading for good).
      self->failWithoutMemory(load);
    }
  });
}

bool WebView::redirect(uint64_t load, const WebRequest& next) {
  if (load != loadSeq_) return false;
  auto keep = shared_from_this();
  WebRequest asked = next;
  asked.isRedirect = true;
  asked.isFrame = false;
  LoadStart start = loadStart_.value_or(LoadStart{});
  start.hops.push_back(next.url);
  if (ask(asked, WebViewNavigationType::Other, start)) {
    if (load != loadSeq_) return false;
    request_ = next;
    if (loadStart_) loadStart_->hops.push_back(next.url);
    return true;
  }
  if (load != loadSeq_) return false;
  // The refused redirect ends the load; the loader reports nothing more.
  base::RunLoop::main()->perform([weak = weak_from_this(), load] {
    if (auto s = std::static_pointer_cast<WebView>(weak.lock()))
      s->fail(load, urlErrorOf(net::kURLErrorCancelled, "cancelled"));
  });
  return false;
}

void WebView::fail(uint64_t load, base::ErrorPtr error) {
  if (load != loadSeq_) return;
  current_.reset();
  setLoading(false);
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, *error);
}

void WebView::finish(uint64_t load, const WebRequest& request, Move move, size_t to, std::string url,
                     std::string html, base::ErrorPtr error) {
  if (load != loadSeq_) return;
  if (error) return fail(load, std::move(error));
  try {
    show(load, request, move, to, std::move(url), std::move(html));
  } catch (const std::bad_alloc&) {
    // No memory to read the page or start its images: the load fails, and the image loads it started
    // end with it. Let out, it would leave the view loading for good, its delegate never told.
    failWithoutMemory(load);
  }
}

void WebView::failWithoutMemory(uint64_t load) {
  // Nothing here asks for memory (the error was made ahead): there may be none left at all.
  if (load != loadSeq_) return;
  stopLoading();
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, noMemoryError());
}

void WebView::show(uint64_t load, const WebRequest& request, Move move, size_t to, std::string url,
                   std::string html) {
  // What the page changes is taken in, and put back, by moves, which ask for no memory.
  static_assert(std::is_nothrow_swappable_v<Entry> && std::is_nothrow_swappable_v<HTMLDocument> &&
                std::is_nothrow_move_assignable_v<std::optional<WebRequest>>);
  WebRequest shown = request_ ? *request_ : request;
  shown.url = url.empty() ? shown.url : url;
  // Read, the page's entry made and room made for it, before anything of the view changes: a page that
  // cannot be read leaves the view as it was. The entry keeps the whole record of the load that made it,
  // for a reload, back or forward to repeat (every load sets its record before it starts).
  HTMLDocument document = HTMLDocument::parse(html, shown.url);
  Entry entry{.request = shown, .start = *loadStart_};
  const size_t kept = history_.empty() ? 0 : index_ + 1;  // the entries a new page keeps
  std::vector<Entry> forward;                             // the entries it drops
  if (move == Move::Push) {
    forward.reserve(history_.size() - kept);
    history_.reserve(kept + 1);
  } else if (move == Move::Replace && history_.empty()) {
    history_.reserve(1);
  }

  current_.reset();
  html_.swap(html);
  std::optional<WebRequest> requestBefore = std::exchange(request_, std::move(shown));
  std::swap(document_, document);
  auto imagesBefore = std::move(images_);
  const size_t imageBytesBefore = imageBytes_, indexBefore = index_;
  const bool pushed = move == Move::Push || (move == Move::Replace && history_.empty());
  const bool swapped = !pushed && (move == Move::Replace || to < history_.size());
  if (move == Move::Push) {
    std::move(history_.begin() + kept, history_.end(), std::back_inserter(forward));
    history_.erase(history_.begin() + kept, history_.end());
  }
  if (move == Move::To && swapped) index_ = to;
  if (pushed) {
    history_.push_back(std::move(entry));
    index_ = history_.size() - 1;
  } else if (swapped) {
    std::swap(history_[index_], entry);
  }
  // Until its frames were asked about and its images started, a failure puts back the page shown, its
  // request and its place in the history, as any failed load leaves them (the load may have been
  // replaced by a newer one meanwhile: that one's stays).
  try {
    askAboutFrames(load);
    if (load != loadSeq_) return;
    loadImages(load);
  } catch (const std::bad_alloc&) {
    if (load == loadSeq_) {
      html_.swap(html);
      request_ = std::move(requestBefore);
      std::swap(document_, document);
      images_ = std::move(imagesBefore);
      imageBytes_ = imageBytesBefore;
      if (swapped) std::swap(history_[index_], entry);
      if (pushed) history_.pop_back();
      // Back into the room they left: the history's capacity did not shrink.
      history_.insert(history_.end(), std::make_move_iterator(forward.begin()),
                      std::make_move_iterator(forward.end()));
      index_ = indexBefore;
    }
    throw;
  }
  if (imagesPending_ == 0 && loading_) finished(load);  // not when an image answered at once ended it
}

void WebView::askAboutFrames(uint64_t load) {
  auto keep = shared_from_this();
  for (const auto& frame : document_.itemsOfKind(WebPageItem::Kind::Frame)) {
    WebRequest r;
    r.url = frame.url;
    r.isFrame = true;
    auto d = delegate_.lock();
    if (d) d->webViewShouldStartLoadWithRequest(*this, r, WebViewNavigationType::Other);
    if (load != loadSeq_) return;
  }
}

void WebView::loadImages(uint64_t load) {
  auto items = document_.itemsOfKind(WebPageItem::Kind::Image);
  images_.assign(items.size(), std::nullopt);
  imageBytes_ = 0;
  imagesPending_ = std::min(items.size(), kMaxImages);
  std::weak_ptr<View> weak = weak_from_this();
  for (size_t i = 0; i < imagesPending_; ++i) {
    imageLoads_.push_back(loader()->loadResource(items[i].url, refusesSignInCodesInClear(),
                                                 [weak, load, i](std::optional<base::Data> data) {
                                                   auto s = std::static_pointer_cast<WebView>(weak.lock());
                                                   if (!s || load != s->loadSeq_) return;
                                                   if (data) s->takeImage(i, *data);
                                                   if (--s->imagesPending_ == 0) s->finished(load);
                                                 }));
  }
}

void WebView::takeImage(size_t index, const base::Data& data) {
  // The decode answers none rather than throw, whatever the bytes or the memory: the image is done.
  const size_t left = imageBytes_ < kMaxPageImageBytes ? kMaxPageImageBytes - imageBytes_ : 0;
  ImagePtr image = left ? Image::imageWithData(data, 1, left) : nullptr;
  if (image) imageBytes_ += image->pixels().size() * sizeof(uint32_t);
  images_[index] = std::move(image);
}

void WebView::finished(uint64_t load) {
  if (load != loadSeq_) return;
  imageLoads_.clear();
  setLoading(false);
  setNeedsDisplay();
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

std::vector<WebView::Placed> WebView::layoutPage(double width) const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<Placed> out;
  const double w = std::max(0.0, width - 2 * kMargin);
  const Font font = Font::systemFontOfSize(kFontSize);
  auto measurer = TextMeasurer::current();
  double y = kMargin;
  size_t image = 0;
  const auto& items = document_.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    double h = 0;
    switch (item.kind) {
      case WebPageItem::Kind::Break:
        y += kGap;
        continue;
      case WebPageItem::Kind::Frame:
        continue;
      case WebPageItem::Kind::Text:
      case WebPageItem::Kind::Link:
        h = measurer->measure(item.text.empty() ? item.url : item.text, font, w).height;
        break;
      case WebPageItem::Kind::Image: {
        const ImagePtr* picture =
            image < images_.size() && images_[image] && *images_[image] ? &*images_[image] : nullptr;
        ++image;
        if (picture) {
          Size s = (*picture)->size();
          double scale =
              s.width > 0 && s.height > 0 ? std::min({1.0, w / s.width, kImageMaxHeight / s.height}) : 0;
          out.push_back({i, Rect(kMargin, y, s.width * scale, s.height * scale)});
          y += s.height * scale + kGap;
          continue;
        }
        h = kPlaceholderHeight;
        break;
      }
    }
    out.push_back({i, Rect(kMargin, y, w, h)});
    y += h + 2;
  }
  return out;
}

void WebView::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  const Font font = Font::systemFontOfSize(kFontSize);
  TextLayoutOptions o;
  o.maxWidth = std::max(0.0, bounds().width() - 2 * kMargin);
  const auto& items = document_.items();
  // The images in page order, to find each one's picture.
  std::vector<size_t> imageIndex(items.size(), 0);
  for (size_t i = 0, n = 0; i < items.size(); ++i)
    if (items[i].kind == WebPageItem::Kind::Image) imageIndex[i] = n++;
  for (const auto& p : layoutPage(bounds().width())) {
    if (p.rect.minY() > bounds().height()) break;
    const auto& item = items[p.item];
    if (item.kind == WebPageItem::Kind::Image) {
      size_t n = imageIndex[p.item];
      if (n < images_.size() && images_[n] && *images_[n]) {
        painter.drawImage(**images_[n], p.rect);
      } else {
        painter.fillRoundedRect(p.rect, 0, Color::colorWithWhite(0.92, 1));
        painter.drawText(item.text, font, o, TextAlignment::Center,
                         Rect(p.rect.x(), p.rect.y() + 10, p.rect.width(), p.rect.height() - 10),
                         Color::grayColor());
      }
    } else {
      const bool link = item.kind == WebPageItem::Kind::Link;
      painter.drawText(item.text.empty() ? item.url : item.text, font, o, TextAlignment::Left, p.rect,
                       link ? linkColor() : textColor());
    }
  }
}

}  // namespace ui
