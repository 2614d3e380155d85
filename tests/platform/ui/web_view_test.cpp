// The web view: the HTML document it reads, and loads over loopback: navigation types, history,
// redirects, cookies, header bounds, the failures a delegate hears, and the page's drawing.

#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "platform/base/log_mask.h"
#include "platform/base/runloop.h"
#include "platform/device/installed_apps.h"
#include "platform/net/cookie_store.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/ui/context.h"
#include "tests/support/failing_new.h"
#include "tests/support/heap_peak.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_ca.h"

namespace {

using testsupport::HttpTestServer;
using testsupport::ReceivedRequest;
using Kind = ui::WebPageItem::Kind;

// ---- The document

TEST(HTMLDocument, ReadsTitleTextLinksImagesAndFramesResolvedAgainstThePage) {
  auto doc = ui::HTMLDocument::parse(
      "<html><head><title>  标题\n  一 </title><style>p{}</style><script>var a='<a href=x>';</script></head>"
      "<body><h1>Head</h1><p>one   two\n three <a href=\"../b?x=1\">the <b>link</b></a> after</p>"
      "<img src=\"/i.png\" alt=\"pic\"><iframe src=\"f.html\"></iframe><a "
      "href=\"revoradad://invite_25\">邀请</a>"
      "<a>no target</a></body></html>",
      "http://h:8/dir/page.html");
  EXPECT_EQ(doc.title(), "标题 一");
  auto links = doc.itemsOfKind(Kind::Link);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text, "the link");
  EXPECT_EQ(links[0].url, "http://h:8/b?x=1");
  EXPECT_EQ(links[1].url, "revoradad://invite_25");
  auto images = doc.itemsOfKind(Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].url, "http://h:8/i.png");
  EXPECT_EQ(images[0].text, "pic");
  ASSERT_EQ(doc.itemsOfKind(Kind::Frame).size(), 1u);
  EXPECT_EQ(doc.itemsOfKind(Kind::Frame)[0].url, "http://h:8/dir/f.html");
  EXPECT_EQ(doc.text(), "Head\none two three the link after\n邀请 no target\n");
  EXPECT_EQ(doc.linkWithText("邀请"), "revoradad://invite_25");
  EXPECT_EQ(doc.linkWithText("nothing"), "");
}

TEST(HTMLDocument, BrokenEmptyAndOversizedPages) {
  EXPECT_EQ(ui::HTMLDocument::parse("", "http://h/").items().size(), 0u);
  auto broken = ui::HTMLDocument::parse("<p>open <a href=/x>unclosed <div>tail", "http://h/");
  ASSERT_EQ(broken.itemsOfKind(Kind::Link).size(), 1u);
  EXPECT_EQ(broken.itemsOfKind(Kind::Link)[0].url, "http://h/x");
  std::string many;
  for (size_t i = 0; i < ui::HTMLDocument::kMaxItems + 50; ++i) many += "<p>x</p>";
  EXPECT_LE(ui::HTMLDocument::parse(many, "http://h/").items().size(), ui::HTMLDocument::kMaxItems);
}

// A page whose one tag carries attributes by the hundred (by the hundred thousand in 4 MB) would cost
// the parser time in their square: it reads as an empty document, at once.
TEST(HTMLDocument, APageWithATagOfTooManyAttributesIsEmpty) {
  for (size_t bytes : {size_t{4} << 10, size_t{4} << 20}) {
    std::string page = "<html><body><p>before</p><a href=\"/x\"";
    for (size_t i = 0; page.size() < bytes; ++i) page += " a" + std::to_string(i) + "=\"\"";
    page += ">x</a></body></html>";
    EXPECT_TRUE(ui::HTMLDocument::parse(page, "http://h/").items().empty()) << bytes;
  }
}

// A page in a legacy encoding that names it in a <meta>, or in UTF-16 marked by its byte-order mark,
// shows its text; a page that names nothing is read as UTF-8.
TEST(HTMLDocument, LegacyEncodingsNamedByTheirMetaShowTheirText) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<p>caf\xE9</p>")) utf16 += {c, '\0'};
  struct Row {
    std::string page;
    const char* text;
  } rows[] = {
      {"<html><head><meta charset=\"iso-8859-1\"></head><body><p>caf\xE9</p></body></html>", "caf\xC3\xA9\n"},
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head><body><p>" +
           gbk + "</p></body></html>",
       "中文\n"},
      {"<p>caf\xC3\xA9</p>", "caf\xC3\xA9\n"},
      {utf16, "caf\xC3\xA9\n"},
      // A page that names nothing is UTF-8, a stray byte that is none a replacement character.
      {"<p>\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9\xFF</p>",
       "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9\xEF\xBF\xBD\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(ui::HTMLDocument::parse(row.page, "http://h/").text(), row.text);
}

// ---- Loads over loopback

struct Recorder : ui::WebViewDelegate {
  struct Asked {
    std::string url;
    ui::WebViewNavigationType type;
    std::vector<std::pair<std::string, std::string>> headers;
    bool isFrame;
  };
  bool webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& r,
                                         ui::WebViewNavigationType t) override {
    asked.push_back({r.url, t, r.headers, r.isFrame});
    return refuse.empty() || r.url.find(refuse) == std::string::npos;
  }
  void webViewDidStartLoad(ui::WebView&) override { ++started; }
  void webViewDidFinishLoad(ui::WebView& w) override {
    ++finished;
    titles.push_back(w.stringByEvaluatingJavaScriptFromString("document.title"));
  }
  void webViewDidFailLoadWithError(ui::WebView&, const base::Error& e) override {
    ++failed;
    lastError = std::make_shared<base::Error>(e);
  }
  std::vector<Asked> asked;
  std::string refuse;
  int started = 0, finished = 0, failed = 0;
  std::vector<std::string> titles;
  base::ErrorPtr lastError;
};

std::string page(const std::string& title, const std::string& body = "") {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

class WebViewLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::RunLoop::setMainThread();
    net::CookieStore::shared().removeAll();
    ui::WebView::setLoader(nullptr);
    web_->setDelegate(recorder_);
    server_.setHandler([this](const ReceivedRequest& r) { return reply(r); });
  }
  void TearDown() override { net::CookieStore::shared().removeAll(); }

  virtual std::string reply(const ReceivedRequest& r) {
    const std::string& t = r.target;
    if (t == "/a")
      return HttpTestServer::response(200, page("A", "<a href=\"/b\">to b</a>"),
                                      {{"Set-Cookie", "k=v; Path=/"}});
    if (t == "/b") return HttpTestServer::response(200, page("B"));
    if (t == "/moved") return HttpTestServer::response(302, "", {{"Location", "/b"}});
    if (t == "/loop") return HttpTestServer::response(302, "", {{"Location", "/loop"}});
    if (t == "/away") return HttpTestServer::response(302, "", {{"Location", other_.url("/b")}});
    if (t == "/to-data") return HttpTestServer::response(302, "", {{"Location", "data:text/html,hello"}});
    if (t == "/to-markup")
      return HttpTestServer::response(302, "moved", {{"Location", "data:text/html,<b>hi</b>"}});
    return HttpTestServer::response(404, page("missing"));
  }

  // The two ways a page reaches the view, each starting the load of one page with a run of text far
  // larger than the blocks the out-of-memory tests let be had while it is read.
  struct PageLoad {
    const char* name;
    std::function<void()> start;
  };
  std::vector<PageLoad> bigPageLoads();

  // Runs the loop until the load in progress ended.
  bool settle() {
    const int before = recorder_->finished + recorder_->failed;
    return base::RunLoop::main()->spinUntil(
        [&] { return !web_->isLoading() && recorder_->finished + recorder_->failed > before; });
  }
  void load(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    ui::WebRequest r;
    r.url = url;
    r.headers = std::move(headers);
    web_->loadRequest(r);
  }

  HttpTestServer server_, other_;
  std::shared_ptr<ui::WebView> web_ = ui::WebView::create(ui::Rect(0, 0, 320, 480));
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(WebViewLoadTest, TitleLinkBackForwardAndReloadWithTheirNavigationTypes) {
  using T = ui::WebViewNavigationType;
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "A");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("alert(1)"), "");
  ASSERT_TRUE(web_->tapLink("to b"));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(web_->canGoBack());
  web_->goBack();
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->request()->url, server_.url("/a"));
  EXPECT_TRUE(web_->canGoForward());
  web_->goForward();
  ASSERT_TRUE(settle());
  web_->reload();
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder_->titles, (std::vector<std::string>{"A", "B", "A", "B", "B"}));
  std::vector<T> types;
  for (const auto& a : recorder_->asked) types.push_back(a.type);
  EXPECT_EQ(types, (std::vector<T>{T::Other, T::LinkClicked, T::BackForward, T::BackForward, T::Reload}));
  EXPECT_EQ(web_->history().size(), 2u);
  EXPECT_FALSE(web_->canGoForward());
  // The cookie the first page set went with every later page request.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_FALSE(requests[0].hasHeader("Cookie"));
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("Cookie"), "k=v") << i;
}

// A script's location is the owner's own navigation: the page cannot pass it off as a tap of the user's.
TEST_F(WebViewLoadTest, ScriptsAreRecordedAndAScriptsLocationIsNotReportedAsATappedLink) {
  using T = ui::WebViewNavigationType;
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  const std::string toB = server_.url("/b");
  const struct {
    std::string script;
    std::string answer;
    bool navigates;
  } cases[] = {
      {" document.title ;", "A", false},
      {"uploadImageCallback({\"ret\":0,\"url\":\"http://x/p.jpg\"})", "", false},
      {"location.href = 'nowhere", "", false},  // unterminated: no navigation
      {"window.location.hash='x'", "", false},
      {"window.location.href = '" + toB + "';", "", true},
      {"location.href=\"" + toB + "\"", "", true},
      {"window.location='" + toB + "'", "", true},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const size_t asked = recorder_->asked.size();
    EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString(c.script), c.answer);
    expected.push_back(c.script);
    if (!c.navigates) {
      EXPECT_EQ(recorder_->asked.size(), asked);
      continue;
    }
    ASSERT_EQ(recorder_->asked.size(), asked + 1);
    EXPECT_EQ(recorder_->asked.back().url, toB);
    EXPECT_EQ(recorder_->asked.back().type, T::Other);
    ASSERT_TRUE(settle());
    web_->goBack();
    ASSERT_TRUE(settle());
  }
  // The recorder asks for the title after each load; everything else is the cases', in order.
  std::vector<std::string> evaluated;
  for (const auto& script : web_->evaluatedScripts())
    if (script != "document.title") evaluated.push_back(script);
  EXPECT_EQ(evaluated, expected);
}

TEST_F(WebViewLoadTest, ARefusedNavigationChangesNothing) {
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  recorder_->refuse = "/b";
  web_->clickLink(server_.url("/b"));
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(web_->request()->url, server_.url("/a"));
  EXPECT_EQ(recorder_->started, 1);
}

TEST_F(WebViewLoadTest, ARedirectIsAskedAboutAsOtherAndFollowed) {
  load(server_.url("/moved"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(recorder_->asked.size(), 2u);
  EXPECT_EQ(recorder_->asked[1].url, server_.url("/b"));
  EXPECT_EQ(recorder_->asked[1].type, ui::WebViewNavigationType::Other);
  EXPECT_EQ(recorder_->titles, (std::vector<std::string>{"B"}));
  EXPECT_EQ(web_->request()->url, server_.url("/b"));
  EXPECT_EQ(web_->history().back().url, server_.url("/b"));
}

TEST_F(WebViewLoadTest, FailuresReachTheDelegateAsURLErrors) {
  const struct {
    const char* name;
    std::function<std::string()> url;
    std::string refuse;
    long code;
  } cases[] = {
      {"a redirect loop", [&] { return server_.url("/loop"); }, "", net::kURLErrorLoadTooManyRedirects},
      {"a refused redirect", [&] { return server_.url("/moved"); }, "/b", net::kURLErrorCancelled},
      {"a refused connection", [] { return std::string("http://127.0.0.1:1/x"); }, "",
       net::kURLErrorCannotConnectToHost},
      {"no http address", [] { return std::string("ftp://127.0.0.1/x"); }, "",
       net::kURLErrorLoadUnsupportedURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->refuse = c.refuse;
    load(c.url());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(recorder_->lastError);
    EXPECT_EQ(recorder_->lastError->domain(), net::kURLErrorDomain);
    EXPECT_EQ(recorder_->lastError->code(), c.code) << net::to_string(static_cast<net::URLErrorCode>(c.code));
    recorder_->lastError.reset();
  }
  EXPECT_EQ(recorder_->finished, 0);
}

// A redirect the view does not follow (one its delegate refuses, one to an address that is no URL)
// ends the load as a failure: never as a finished page of the redirect's own body at the old address.
TEST_F(WebViewLoadTest, ARedirectToADataAddressEndsAsAFailedLoad) {
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  const struct {
    const char* path;
    std::string refuse;
  } cases[] = {{"/to-data", "data:"}, {"/to-data", ""}, {"/to-markup", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " refused: " + c.refuse);
    recorder_->refuse = c.refuse;
    const int finished = recorder_->finished, failed = recorder_->failed;
    web_->clickLink(server_.url(c.path));
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder_->finished, finished);
    EXPECT_EQ(recorder_->failed, failed + 1);
    base::RunLoop::main()->runUntil(base::now());
    EXPECT_EQ(recorder_->failed, failed + 1) << "one outcome";
    EXPECT_EQ(web_->document().title(), "A");
    EXPECT_EQ(web_->history().size(), 1u);
  }
}

TEST_F(WebViewLoadTest, ALinkToAnInstalledAppsSchemeOpensThatAppAndThePageStays) {
  auto& apps = device::InstalledApps::shared();
  apps.reset();
  std::vector<std::string> opened;
  apps.install({"com.example.app", {"wx0011"}, [&](const std::string& url, const std::string&) {
                  opened.push_back(url);
                }});
  // A browser that answers http must not take the page's own links.
  apps.install({"com.example.browser", {"http"}, [&](const std::string& url, const std::string&) {
                  opened.push_back("browser " + url);
                }});
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  const int started = recorder_->started;
  web_->clickLink("wx0011://wapoauth?mobile=1");
  EXPECT_FALSE(web_->isLoading());
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{"wx0011://wapoauth?mobile=1"});
  EXPECT_EQ(recorder_->asked.back().url, "wx0011://wapoauth?mobile=1") << "the delegate is asked first";
  EXPECT_EQ(recorder_->started, started);
  EXPECT_EQ(web_->request()->url, server_.url("/a"));
  EXPECT_EQ(web_->history().size(), 1u);

  // Refused by the delegate: no app is opened. No app for the scheme: a failed load, as before.
  recorder_->refuse = "wx0011";
  web_->clickLink("wx0011://oauth?code=1");
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_EQ(opened.size(), 1u);
  recorder_->refuse.clear();
  web_->clickLink("wx9999://oauth?code=1");
  ASSERT_TRUE(settle());
  ASSERT_TRUE(recorder_->lastError);
  EXPECT_EQ(opened.size(), 1u);
  apps.reset();
}

TEST_F(WebViewLoadTest, OriginBoundHeadersDoNotFollowARedirectToAnotherOrigin) {
  other_.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, page("other")); });
  ui::WebRequest r;
  r.url = server_.url("/away");
  r.headers = {{"X-CLIENT-ID", "device"}, {"Authorization", "secret"}, {"User-Agent", "ua"}};
  r.originBoundHeaders = {"X-CLIENT-ID"};
  r.boundOrigins = {server_.url("")};
  web_->loadRequest(r);
  ASSERT_TRUE(settle());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("X-CLIENT-ID"), "device");
  ASSERT_EQ(other_.requests().size(), 1u);
  EXPECT_FALSE(other_.requests()[0].hasHeader("X-CLIENT-ID"));
  EXPECT_FALSE(other_.requests()[0].hasHeader("Authorization"));
  EXPECT_EQ(other_.requests()[0].header("User-Agent"), "ua");
}

// A signed page signs each of its sends anew (a redirect hop, a reload): no two sends carry one
// signature. A hop off the bound origins goes unsigned, and the signer is not asked for it.
TEST_F(WebViewLoadTest, EachSendToABoundOriginIsSignedAfresh) {
  other_.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, page("other")); });
  int next = 0;
  std::vector<std::string> signedFor;
  auto signedRequest = [&](const std::string& path) {
    ui::WebRequest r;
    r.url = server_.url(path);
    r.originBoundHeaders = {"X-Nonce"};
    r.boundOrigins = {server_.url("")};
    r.signer = [&](const base::URL& url, std::vector<std::pair<std::string, std::string>>& headers) {
      signedFor.push_back(url.path());
      std::erase_if(headers, [](const auto& field) { return field.first == "X-Nonce"; });
      headers.emplace_back("X-Nonce", std::to_string(next++));
    };
    return r;
  };
  web_->loadRequest(signedRequest("/moved"));
  ASSERT_TRUE(settle());
  web_->reload();
  ASSERT_TRUE(settle());
  web_->loadRequest(signedRequest("/away"));
  ASSERT_TRUE(settle());
  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/moved", "0"}, {"/b", "1"}, {"/b", "2"}, {"/away", "3"}};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].target, expected[i].first) << i;
    EXPECT_EQ(sent[i].header("X-Nonce"), expected[i].second) << i;
  }
  ASSERT_EQ(other_.requests().size(), 1u);
  EXPECT_FALSE(other_.requests()[0].hasHeader("X-Nonce"));
  EXPECT_EQ(signedFor, (std::vector<std::string>{"/moved", "/b", "/b", "/away"}));
}

// A page another origin sent the load back to was chosen there: neither its hop nor a reload, back or
// forward to it is signed.
TEST_F(WebViewLoadTest, APageReachedBackThroughAnotherOriginIsNeverSigned) {
  other_.setHandler([&](const ReceivedRequest&) {
    return HttpTestServer::response(302, "", {{"Location", server_.url("/b")}});
  });
  int next = 0;
  ui::WebRequest r;
  r.url = server_.url("/away");
  r.originBoundHeaders = {"X-Nonce"};
  r.boundOrigins = {server_.url("")};
  r.signer = [&](const base::URL&, std::vector<std::pair<std::string, std::string>>& headers) {
    std::erase_if(headers, [](const auto& field) { return field.first == "X-Nonce"; });
    headers.emplace_back("X-Nonce", std::to_string(next++));
  };
  web_->loadRequest(r);
  ASSERT_TRUE(settle());
  web_->reload();
  ASSERT_TRUE(settle());
  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("X-Nonce"), "0");
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].target, "/b") << i;
    EXPECT_FALSE(sent[i].hasHeader("X-Nonce")) << i;
  }
  EXPECT_EQ(next, 1);
}

// A plain-http page can be anything the hotspot wants: 32 images of a few KB each that decode to a
// 16 MiB bitmap apiece, one naming 16384 x 4096 in a few dozen bytes, one that is no picture. The
// page finishes loading, the images it shows hold a bounded amount together, and the load's peak
// stays within 64 times the page's bytes plus 64 MB.
TEST_F(WebViewLoadTest, APageOfHostileImagesFinishesWithinABoundedPeak) {
  static const std::string zeros = testsupport::zeroPng(2048, 2048);
  static const std::string naming = testsupport::pngNaming(16384, 4096);
  std::string body;
  for (size_t i = 0; i < ui::WebView::kMaxImages; ++i)
    body += "<img src=\"/i" + std::to_string(i) + ".png\">";
  const std::string html = page("Images", body);
  size_t pageBytes = html.size();
  auto picture = [&](size_t i) -> const std::string& {
    static const std::string junk = "<html>not a picture</html>";
    return i == 0 ? naming : i == 1 ? junk : zeros;
  };
  for (size_t i = 0; i < ui::WebView::kMaxImages; ++i) pageBytes += picture(i).size();
  server_.setHandler([&](const ReceivedRequest& r) {
    if (r.target == "/images") return HttpTestServer::response(200, html, {{"Content-Type", "text/html"}});
    const size_t i = std::strtoul(r.target.c_str() + 2, nullptr, 10);
    return HttpTestServer::response(200, picture(i), {{"Content-Type", "image/png"}});
  });
  testsupport::HeapPeak peak;
  load(server_.url("/images"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder_->finished, 1);
  EXPECT_EQ(recorder_->failed, 0);
  EXPECT_LE(peak.bytes(), 64 * pageBytes + (size_t{64} << 20)) << pageBytes << " bytes of page";
}

// A loader that brings one page, from the loop, whatever was asked.
class OnePageLoader : public ui::WebViewLoader {
 public:
  explicit OnePageLoader(std::string html) : html_(std::move(html)) {}
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    base::RunLoop::current()->perform([this, url = request.url, client = std::move(client)]() mutable {
      client.completion(std::move(url), std::move(html_), nullptr);
    });
    return nullptr;
  }

 private:
  std::string html_;
};

std::vector<WebViewLoadTest::PageLoad> WebViewLoadTest::bigPageLoads() {
  auto big = std::make_shared<const std::string>(page("Big", "<p>" + std::string(512 * 1024, 'w') + "</p>"));
  return {
      {"a page the loader brings",
       [this, big] {
         ui::WebView::setLoader(std::make_shared<OnePageLoader>(*big));
         load("http://127.0.0.1:1/big");
       }},
      {"an HTML string of the app's", [this, big] { web_->loadHTMLString(*big, "http://127.0.0.1:1/"); }}};
}

// A page the view has no memory to read fails its load; it never stays loading with its delegate
// never told.
TEST_F(WebViewLoadTest, APageWithoutTheMemoryToReadItFailsItsLoad) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  constexpr size_t kFailFrom = 64 * 1024;
  for (const auto& c : bigPageLoads()) {
    SCOPED_TRACE(c.name);
    const int finished = recorder_->finished, failed = recorder_->failed;
    recorder_->lastError.reset();
    c.start();
    bool settled;
    {
      testsupport::FailingAllocations failing(kFailFrom);
      settled = settle();
    }
    ASSERT_TRUE(settled) << "the load never ended";
    EXPECT_EQ(recorder_->finished, finished);
    EXPECT_EQ(recorder_->failed, failed + 1);
    ASSERT_TRUE(recorder_->lastError);
    EXPECT_EQ(recorder_->lastError->domain(), net::kURLErrorDomain);
    EXPECT_EQ(ui::WebView::loadsInProgress(), 0);
  }
  ui::WebView::setLoader(nullptr);
}

// With no memory left at all (every block refused from the first failure on), a load whose page cannot
// be read still ends as a failure its delegate hears: the failure is told without making anything. The
// delegate here records without allocating.
TEST_F(WebViewLoadTest, ALoadLeftWithoutAnyMemoryStillFails) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  struct Counter : ui::WebViewDelegate {
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webViewDidFailLoadWithError(ui::WebView&, const base::Error& e) override {
      ++failed;
      urlError = e.domain() == net::kURLErrorDomain;
    }
    int finished = 0, failed = 0;
    bool urlError = false;
  };
  for (const auto& c : bigPageLoads()) {
    SCOPED_TRACE(c.name);
    auto counter = std::make_shared<Counter>();
    web_->setDelegate(counter);
    c.start();
    bool settled;
    {
      testsupport::FailingAllocations failing(64 * 1024, testsupport::FailingAllocations::Then::Everything);
      settled = base::RunLoop::main()->spinUntil([&] { return !web_->isLoading(); });
    }
    EXPECT_TRUE(settled) << "the load never ended";
    EXPECT_EQ(counter->failed, 1);
    EXPECT_EQ(counter->finished, 0);
    EXPECT_TRUE(counter->urlError);
    EXPECT_EQ(ui::WebView::loadsInProgress(), 0);
  }
  ui::WebView::setLoader(nullptr);
}

// The network loader, with no memory to start a page's load.
class NoMemoryToStartLoader : public ui::WebViewLoader {
 public:
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    testsupport::FailingAllocations failing;
    return ui::WebViewLoader::network()->load(request, std::move(client));
  }
};

// A page load that cannot be started for want of memory (in the loader, or in the owner's decorator,
// the view's last step before it) fails as the loads that started do; it never stays loading.
TEST_F(WebViewLoadTest, APageLoadWithoutTheMemoryToStartFails) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"the loader", [] { ui::WebView::setLoader(std::make_shared<NoMemoryToStartLoader>()); }},
      {"the owner's decorator",
       [&] {
         web_->setRequestDecorator([](ui::WebRequest& r) {
           testsupport::FailingAllocations failing;
           r.headers.emplace_back("X-Owner", "a value longer than a short string keeps in place");
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web_ = ui::WebView::create(ui::Rect(0, 0, 320, 480));
    web_->setDelegate(recorder_);
    c.prepare();
    const int finished = recorder_->finished, failed = recorder_->failed;
    recorder_->lastError.reset();
    load(server_.url("/a"));
    ASSERT_TRUE(settle()) << "the load never ended";
    EXPECT_EQ(recorder_->failed, failed + 1);
    EXPECT_EQ(recorder_->finished, finished);
    ASSERT_TRUE(recorder_->lastError);
    EXPECT_EQ(recorder_->lastError->domain(), net::kURLErrorDomain);
    EXPECT_EQ(ui::WebView::loadsInProgress(), 0);
    EXPECT_TRUE(server_.requests().empty());
    ui::WebView::setLoader(nullptr);
  }
}

// A loader of the pages it holds by address, from the loop, after the redirect `moved` names for the
// address; any other address fails to connect. Its image loads start as the base loader's do, until
// `imagesStartable` of them started: past that there is no memory to start one.
class PagesLoader : public ui::WebViewLoader {
 public:
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    base::RunLoop::current()->perform([this, url = request.url, client = std::move(client)]() mutable {
      if (auto to = moved.find(url); to != moved.end()) {
        ui::WebRequest next;
        next.url = url = to->second;
        if (!client.willRedirect(next)) return;
      }
      auto page = pages.find(url);
      if (page == pages.end())
        return client.completion(std::move(url), "", net::urlError(net::posixError(ECONNREFUSED)));
      client.completion(std::move(url), page->second, nullptr);
    });
    return nullptr;
  }
  std::shared_ptr<ui::WebViewLoad> loadResource(const std::string& url, bool refusesSignInCodesInClear,
                                                ResourceCompletion done) override {
    if (imagesStartable > 0) {
      --imagesStartable;
      return WebViewLoader::loadResource(url, refusesSignInCodesInClear, std::move(done));
    }
    testsupport::FailingAllocations failing;
    return WebViewLoader::loadResource(url, refusesSignInCodesInClear, std::move(done));
  }

  std::map<std::string, std::string> pages, moved;
  size_t imagesStartable = SIZE_MAX;
};

// A page whose images cannot be started fails its load as any failed load does: the page shown stays
// (its document, title and text), the history and its place in it stay, the request is the one that
// failed, and the one image load that started is cancelled with it. Each row fails one kind of
// navigation from the middle of three pages (back and the reload by a redirect, so that the entry the
// page would have made differs from the one it leaves); the first fails in the loader, as a reference.
TEST_F(WebViewLoadTest, APageWhoseImagesCannotBeStartedFailsAsAnyFailedLoad) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const std::string a = "http://127.0.0.1:1/a", b = "http://127.0.0.1:1/b", third = "http://127.0.0.1:1/c";
  const std::string images = "<img src=\"/1.png\" alt=\"one\"><img src=\"/2.png\" alt=\"two\">";
  const struct {
    const char* name;
    std::string url;  // the address the failed load asked for
    std::function<void(PagesLoader&)> start;
  } cases[] = {
      {"a page the loader fails", "http://127.0.0.1:1/none",
       [&](PagesLoader&) { load("http://127.0.0.1:1/none"); }},
      {"a new page", "http://127.0.0.1:1/d",
       [&](PagesLoader& loader) {
         loader.pages["http://127.0.0.1:1/d"] = page("D", images);
         load("http://127.0.0.1:1/d");
       }},
      {"back", "http://127.0.0.1:1/a2",
       [&](PagesLoader& loader) {
         loader.moved[a] = "http://127.0.0.1:1/a2";
         loader.pages["http://127.0.0.1:1/a2"] = page("A again", images);
         web_->goBack();
       }},
      {"a reload", "http://127.0.0.1:1/b2",
       [&](PagesLoader& loader) {
         loader.moved[b] = "http://127.0.0.1:1/b2";
         loader.pages["http://127.0.0.1:1/b2"] = page("B again", images);
         web_->reload();
       }},
      {"an HTML string of the app's", "http://127.0.0.1:1/e",
       [&](PagesLoader&) { web_->loadHTMLString(page("E", images), "http://127.0.0.1:1/e"); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto loader = std::make_shared<PagesLoader>();
    loader->pages = {{a, page("A")}, {b, page("B", "<p>bee</p>")}, {third, page("C")}};
    ui::WebView::setLoader(loader);
    web_ = ui::WebView::create(ui::Rect(0, 0, 320, 480));
    web_->setDelegate(recorder_);
    for (const std::string& url : {a, b, third}) {
      load(url);
      ASSERT_TRUE(settle());
    }
    web_->goBack();
    ASSERT_TRUE(settle());
    const std::string html = web_->html();
    const int finished = recorder_->finished, failed = recorder_->failed;
    loader->imagesStartable = 1;
    row.start(*loader);
    ASSERT_TRUE(settle());
    EXPECT_EQ(recorder_->failed, failed + 1);
    EXPECT_EQ(recorder_->finished, finished);
    EXPECT_EQ(web_->document().url(), b);
    EXPECT_EQ(web_->document().title(), "B");
    EXPECT_EQ(web_->html(), html);
    std::vector<std::string> history;
    for (const auto& entry : web_->history()) history.push_back(entry.url);
    EXPECT_EQ(history, (std::vector<std::string>{a, b, third}));
    EXPECT_TRUE(web_->canGoBack());
    EXPECT_TRUE(web_->canGoForward());
    // The request as the failed load left it: the one it asked for, or its last redirect.
    ASSERT_TRUE(web_->request());
    EXPECT_EQ(web_->request()->url, row.url);
    EXPECT_EQ(ui::WebView::loadsInProgress(), 0);
    // The image load that started ends with the load: nothing more is reported.
    base::RunLoop::main()->runUntil(base::now());
    EXPECT_EQ(recorder_->failed, failed + 1);
    EXPECT_EQ(recorder_->finished, finished);
  }
  ui::WebView::setLoader(nullptr);
}

// A loader that answers a page's image at once, before loadResource returns (a cache at hand).
class ImageAtHandLoader : public OnePageLoader {
 public:
  using OnePageLoader::OnePageLoader;
  std::shared_ptr<ui::WebViewLoad> loadResource(const std::string&, bool, ResourceCompletion done) override {
    done(std::nullopt);
    return nullptr;
  }
};

// A page whose one image is answered at once finishes once.
TEST_F(WebViewLoadTest, APageWhoseImageIsAnsweredAtOnceFinishesOnce) {
  ui::WebView::setLoader(std::make_shared<ImageAtHandLoader>(page("I", "<img src=\"/1.png\" alt=\"one\">")));
  load("http://127.0.0.1:1/i");
  ASSERT_TRUE(settle());
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_EQ(recorder_->failed, 0);
  EXPECT_EQ(recorder_->finished, 1);
  ui::WebView::setLoader(nullptr);
}

// The network loader, whose second image of a page finds no memory left at all: from there on every
// block is refused, until a block made ahead runs on the loop after the one that started the images.
class NoMemoryAtTheSecondImageLoader : public ui::WebViewLoader {
 public:
  NoMemoryAtTheSecondImageLoader()
      : network_(ui::WebViewLoader::network()),
        memoryBack_(base::RunLoop::prepareBlock([] { testsupport::failing_new_detail::tFailFrom = 0; })) {}
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    return network_->load(request, std::move(client));
  }
  std::shared_ptr<ui::WebViewLoad> loadResource(const std::string& url, bool refuses,
                                                ResourceCompletion done) override {
    if (++started_ == 2) {
      base::RunLoop::main()->performPrepared(std::move(memoryBack_));
      testsupport::failing_new_detail::tFailFrom = 1;
      throw std::bad_alloc();
    }
    return network_->loadResource(url, refuses, std::move(done));
  }

 private:
  std::shared_ptr<ui::WebViewLoader> network_;
  std::unique_ptr<base::RunLoop::PreparedBlock> memoryBack_;
  int started_ = 0;
};

// A page whose second image finds no memory at all, the first one's network load under way: the load
// still ends, as one failure, what it started stopped without asking for memory.
TEST_F(WebViewLoadTest, APageWhoseSecondImageFindsNoMemoryAtAllFailsOnce) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  struct Counter : ui::WebViewDelegate {
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webViewDidFailLoadWithError(ui::WebView&, const base::Error&) override { ++failed; }
    int finished = 0, failed = 0;
  };
  auto counter = std::make_shared<Counter>();
  web_->setDelegate(counter);
  ui::WebView::setLoader(std::make_shared<NoMemoryAtTheSecondImageLoader>());
  web_->loadHTMLString(page("I", "<img src=\"" + server_.url("/1.png") + "\" alt=\"one\"><img src=\"" +
                                     server_.url("/2.png") + "\" alt=\"two\">"),
                       server_.url("/i"));
  const bool ended =
      base::RunLoop::main()->spinUntil([&] { return counter->failed + counter->finished > 0; });
  base::RunLoop::main()->runUntil(base::now() + 0.2);
  EXPECT_TRUE(ended) << "the load never ended";
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(counter->failed, 1);
  EXPECT_EQ(counter->finished, 0);
  EXPECT_EQ(ui::WebView::loadsInProgress(), 0);
  ui::WebView::setLoader(nullptr);
}

TEST_F(WebViewLoadTest, FramesAreAskedAboutAndThePageDrawsItsTextAndLinks) {
  web_->loadHTMLString(page("F", "<p>hello</p><a href=\"/b\">go</a><iframe src=\"/f1\"></iframe>"),
                       server_.url("/"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(recorder_->asked.size(), 2u);
  EXPECT_EQ(recorder_->asked[1].url, server_.url("/f1"));
  EXPECT_EQ(recorder_->asked[1].type, ui::WebViewNavigationType::Other);
  // Only the frame is marked as one: a delegate tells it from the view's own navigations.
  EXPECT_FALSE(recorder_->asked[0].isFrame);
  EXPECT_TRUE(recorder_->asked[1].isFrame);
  EXPECT_EQ(web_->document().url(), server_.url("/"));
  auto placed = web_->layoutPage(320);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_LT(placed[0].rect.maxY(), placed[1].rect.minY());
}

// The one rule for what a navigation may make the view's owner do: the main frame's, from an https page
// the road expects (the document for a tap, the load for the owner's own navigations). Its pages are
// served over TLS by a test CA the process trusts; the plain server stands for a page the network forges.
// "/page?link=<address>" is a page with one link to the address, "/to?<address>" sends the browser on to
// the address as an open redirect does, and "/answer" redirects to `answer`.
void serveLinksAndOpenRedirects(HttpTestServer& server, const std::string& answer) {
  server.setHandler([answer](const ReceivedRequest& r) {
    if (r.target.rfind("/to?", 0) == 0)
      return HttpTestServer::response(302, "", {{"Location", r.target.substr(4)}});
    if (r.target == "/answer") return HttpTestServer::response(302, "", {{"Location", answer}});
    const std::string link = r.target.substr(std::string_view("/page?link=").size());
    return HttpTestServer::response(200, page("P", "<a href=\"" + link + "\">go</a>"));
  });
}

class WebViewRuleTest : public WebViewLoadTest {
 protected:
  void SetUp() override {
    WebViewLoadTest::SetUp();
    net::ReadStream::setDefaultExtraCAFile(testsupport::TestCA::shared().caFile());
  }
  void TearDown() override {
    net::ReadStream::setDefaultExtraCAFile("");
    WebViewLoadTest::TearDown();
  }
  static HttpTestServer::TLS tls() {
    return {testsupport::TestCA::shared().serverCertFile(), testsupport::TestCA::shared().serverKeyFile()};
  }
  HttpTestServer expected_{tls()}, elsewhere_{tls()};
};

// A token or a sign-in code in an address goes out only over TLS, whoever made the address (a setting,
// a page, a redirect): a load or a redirect hop that would send one in clear fails before any byte of it
// goes out. Over TLS it loads; a field that only looks like one is no secret.
TEST_F(WebViewRuleTest, NoAddressThatCarriesASecretGoesOutInClear) {
  auto hop = [this](const ReceivedRequest& r) {
    if (r.target == "/hop")
      return HttpTestServer::response(302, "", {{"Location", server_.url("/b?code=C")}});
    return HttpTestServer::response(200, page("B"));
  };
  other_.setHandler(hop);
  expected_.setHandler(hop);
  // A kit's sign-in view refuses a sign-in code or a session key in clear as it does a token; any other
  // view (the app's own browser) loads a plain page whose "code" is an item's, never a token.
  constexpr bool kKit = true, kBrowser = false;
  const struct {
    std::string url;
    bool refusesSignInCodes;
    bool loads;
  } cases[] = {
      {server_.url("/b?access_token=T"), kKit, false},
      {server_.url("/b?x=1&ACCESS_TOKEN=T"), kKit, false},
      {server_.url("/b?refresh_token=R"), kKit, false},
      {server_.url("/b?a=1#code=C"), kKit, false},
      // Where a server or a page finds fields other than after "&": at ";", behind a "#!" route, after
      // a "?" that a setting's own query put before the address's.
      {server_.url("/b?a=1;access_token=T"), kKit, false},
      {server_.url("/b?a=1#!code=C"), kKit, false},
      {server_.url("/b?/share/page?access_token=T&x=1"), kKit, false},
      {server_.url("/b?skey=S"), kKit, false},
      {other_.url("/hop"), kKit, false},
      {expected_.url("/hop"), kKit, false},
      {server_.url("/b?xcode=1&token_type=bearer"), kKit, true},
      {expected_.url("/b?access_token=T&code=C"), kKit, true},
      {server_.url("/b?access_token=T"), kBrowser, false},
      {server_.url("/b?a=1;pay_token=P"), kBrowser, false},
      {server_.url("/b?code=1"), kBrowser, true},
      {server_.url("/b?skey=S"), kBrowser, true},
      {other_.url("/hop"), kBrowser, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.refusesSignInCodes ? " (kit)" : " (browser)"));
    web_->setRefusesSignInCodesInClear(c.refusesSignInCodes);
    recorder_->lastError.reset();
    load(c.url);
    ASSERT_TRUE(settle());
    if (c.loads) {
      EXPECT_FALSE(recorder_->lastError);
      continue;
    }
    ASSERT_TRUE(recorder_->lastError);
    EXPECT_EQ(recorder_->lastError->code(), net::kURLErrorSecureConnectionFailed);
  }
  std::vector<std::string> sent;
  for (const auto& r : server_.requests()) sent.push_back(r.target);
  EXPECT_EQ(sent, (std::vector<std::string>{"/b?xcode=1&token_type=bearer", "/b?code=1", "/b?skey=S",
                                            "/b?code=C"}));
}

// Every name of the one list of secret names, in a query and in a fragment, is refused in clear by the
// rule its kind says: a token in a kit's sign-in view and in the app's browser, a sign-in code in a kit's
// view only, a name that is only kept out of the log nowhere; the browser still loads an ordinary page.
// A name added to the list joins the table.
TEST_F(WebViewRuleTest, EachNameOfTheSecretListIsRefusedInClearAsItsKindSays) {
  server_.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, page("B")); });
  constexpr bool kKit = true, kBrowser = false;
  std::vector<std::string> expectedSent;
  for (const base::SecretField& field : base::kSecretFields) {
    for (bool kit : {kKit, kBrowser}) {
      const bool refused =
          field.kind == base::SecretKind::Token || (kit && field.kind == base::SecretKind::SignInCode);
      const std::string name(field.name);
      for (const std::string& target : {"/p?" + name + "=T", "/p?x=1#" + name + "=T"}) {
        SCOPED_TRACE(target + (kit ? " (kit)" : " (browser)"));
        web_->setRefusesSignInCodesInClear(kit);
        recorder_->lastError.reset();
        load(server_.url(target));
        ASSERT_TRUE(settle());
        if (!refused) {
          EXPECT_FALSE(recorder_->lastError);
          expectedSent.push_back(target.substr(0, target.find('#')));
          continue;
        }
        ASSERT_TRUE(recorder_->lastError);
        EXPECT_EQ(recorder_->lastError->code(), net::kURLErrorSecureConnectionFailed);
      }
    }
  }
  for (const char* ordinary : {"/p", "/p?x=1&codes=2&tokens=3"}) {
    web_->setRefusesSignInCodesInClear(kBrowser);
    recorder_->lastError.reset();
    load(server_.url(ordinary));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(recorder_->lastError) << ordinary;
    expectedSent.push_back(ordinary);
  }
  std::vector<std::string> sent;
  for (const auto& r : server_.requests()) sent.push_back(r.target);
  EXPECT_EQ(sent, expectedSent);
}

// A captive portal's gateway is reached over plain http on the hotspot's own network, and its portal
// sends the browser there with the gateway's own log-in token in the query ("/wifidog/auth?token=..."):
// the hotspot hands that token over in clear, so the app's browser loads the page.
TEST_F(WebViewRuleTest, TheBrowserStillLoadsAPortalsGatewayPageWithItsToken) {
  server_.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, page("online")); });
  web_->setRefusesSignInCodesInClear(false);
  load(server_.url("/wifidog/auth?token=5f3a9c&mac=02:00:00:00:00:01"));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(recorder_->lastError) << (recorder_->lastError ? recorder_->lastError->localizedDescription()
                                                              : "");
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A page's images follow the view's rule: the app's browser loads a plain image whose "code" is the
// page's own; a kit's sign-in view does not send it in clear.
TEST_F(WebViewRuleTest, APagesImagesFollowTheViewsRuleForSignInCodes) {
  server_.setHandler([](const ReceivedRequest& r) {
    if (r.target == "/p")
      return HttpTestServer::response(200, "<html><body><img src=\"/i.png?code=1\"></body></html>",
                                      {{"Content-Type", "text/html"}});
    return HttpTestServer::response(200, "png", {{"Content-Type", "image/png"}});
  });
  for (bool kit : {false, true}) {
    SCOPED_TRACE(kit ? "kit" : "browser");
    web_->setRefusesSignInCodesInClear(kit);
    load(server_.url("/p"));
    ASSERT_TRUE(settle());
  }
  std::vector<std::string> sent;
  for (const auto& r : server_.requests()) sent.push_back(r.target);
  EXPECT_EQ(sent, (std::vector<std::string>{"/p", "/i.png?code=1", "/p"}));
}

TEST_F(WebViewRuleTest, OnlyTheMainFramesNavigationsFromAnExpectedHttpsPageMayAct) {
  using T = ui::WebViewNavigationType;
  expected_.setHandler([this](const ReceivedRequest& r) { return reply(r); });
  const ui::ExpectedPage onA = [&](const std::string& page) {
    return page == expected_.url("/a") || page == server_.url("/a");
  };
  ui::WebRequest action;
  action.url = "app://answer?code=1";
  EXPECT_FALSE(ui::navigationMayAct(*web_, action, T::Other, onA)) << "nothing shown yet";
  load(expected_.url("/a"));
  ASSERT_TRUE(settle());
  ui::WebRequest frame = action;
  frame.isFrame = true;
  const struct {
    const char* what;
    const ui::WebRequest& request;
    T type;
    ui::ExpectedPage expected;
    bool mayAct;
  } cases[] = {
      {"a tap on the expected page", action, T::LinkClicked, onA, true},
      {"the owner's load or script on it", action, T::Other, onA, true},
      {"a frame of the expected page", frame, T::Other, onA, false},
      {"a frame passed off as a tap", frame, T::LinkClicked, onA, false},
      {"a tap on another page", action, T::LinkClicked, [](const std::string&) { return false; }, false},
      {"no expected page", action, T::LinkClicked, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::navigationMayAct(*web_, c.request, c.type, c.expected), c.mayAct) << c.what;

  // The same page over plain http: the network could have written it, whatever the road expects.
  load(server_.url("/a"));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(ui::navigationMayAct(*web_, action, T::LinkClicked, onA));
  EXPECT_FALSE(ui::navigationMayAct(*web_, action, T::Other, onA));
}

}  // namespace

// Records the rule's answer for each navigation to an answer address ("app:"), which it never follows.
struct RuleAsker : ui::WebViewDelegate {
  bool webViewShouldStartLoadWithRequest(ui::WebView& view, const ui::WebRequest& r,
                                         ui::WebViewNavigationType t) override {
    const bool answer = r.url.rfind("app:", 0) == 0;
    if (answer) mayAct.push_back(ui::navigationMayAct(view, r, t, expected));
    return !answer;
  }
  ui::ExpectedPage expected;
  std::vector<bool> mayAct;
};

// An asker whose road expects the pages of `origin` ("https://host:port/").
template <typename Asker = RuleAsker>
std::shared_ptr<Asker> askerExpecting(const std::string& origin) {
  auto asker = std::make_shared<Asker>();
  asker->expected = [origin](const std::string& page) { return page.rfind(origin, 0) == 0; };
  return asker;
}

// A redirect is judged by what started its load and by every hop it made, never by the hop before: an
// expected page that redirects anywhere (an open redirect) lends nothing to a load another site's page
// started, nor to one that left the expected pages and came back.
TEST_F(WebViewRuleTest, ARedirectInheritsTheDecisionOfWhatStartedItsLoad) {
  const std::string answer = "app://answer?code=PLANTED";
  auto redirects = [&](HttpTestServer& server) { serveLinksAndOpenRedirects(server, answer); };
  redirects(expected_);
  redirects(elsewhere_);
  redirects(server_);
  auto asker = std::make_shared<RuleAsker>();
  const std::string expectedOrigin = expected_.url("/"), plainOrigin = server_.url("/");
  asker->expected = [&](const std::string& page) {
    return page.rfind(expectedOrigin, 0) == 0 || page.rfind(plainOrigin, 0) == 0;
  };
  web_->setDelegate(asker);
  const struct {
    const char* what;
    std::string shown;  // a page loaded first, whose link is then tapped; empty: the owner loads `load`
    std::string load;
    bool mayAct;
  } cases[] = {
      {"the owner's load of the expected page", "", expected_.url("/answer"), true},
      {"the owner's load through the expected pages", "", expected_.url("/to?" + expected_.url("/answer")),
       true},
      {"a tap on the expected page", expected_.url("/page?link=" + expected_.url("/answer")), "", true},
      {"another site's redirect after the expected page's", "",
       expected_.url("/to?" + elsewhere_.url("/answer")), false},
      {"a hop that left the expected pages and came back", "",
       expected_.url("/to?" + elsewhere_.url("/to?" + expected_.url("/answer"))), false},
      {"a tap on another site's page through the expected page",
       elsewhere_.url("/page?link=" + expected_.url("/answer")), "", false},
      {"a tap on another site's page through an open redirect of the expected page",
       elsewhere_.url("/page?link=" + expected_.url("/to?" + expected_.url("/answer"))), "", false},
      {"the owner's load of the expected page over plain http", "", server_.url("/answer"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asker->mayAct.clear();
    if (!c.shown.empty()) {
      load(c.shown);
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web_->isLoading(); }));
      ASSERT_EQ(web_->request()->url, c.shown);
      ASSERT_TRUE(web_->tapLink("go"));
    } else {
      load(c.load);
    }
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return !asker->mayAct.empty() && !web_->isLoading(); }));
    EXPECT_EQ(asker->mayAct, std::vector<bool>{c.mayAct});
  }
}

// A reload restarts the load it repeats: one another site's tap started keeps that start, whatever the
// address the view was left on (the tapped expected page's open redirect, whose redirect was refused).
TEST_F(WebViewRuleTest, AReloadKeepsWhatStartedTheLoadItRepeats) {
  const std::string answer = "app://answer?code=PLANTED";
  serveLinksAndOpenRedirects(expected_, answer);
  serveLinksAndOpenRedirects(elsewhere_, answer);
  auto asker = askerExpecting(expected_.url("/"));
  web_->setDelegate(asker);
  const struct {
    const char* what;
    std::string shown;
    bool mayAct;
  } cases[] = {
      {"a tap on the expected page, reloaded", expected_.url("/page?link=" + expected_.url("/answer")), true},
      {"a tap on another site's page, reloaded", elsewhere_.url("/page?link=" + expected_.url("/answer")),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asker->mayAct.clear();
    load(c.shown);
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web_->isLoading(); }));
    ASSERT_TRUE(web_->tapLink("go"));
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return !asker->mayAct.empty() && !web_->isLoading(); }));
    web_->reload();
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return asker->mayAct.size() == 2 && !web_->isLoading(); }));
    EXPECT_EQ(asker->mayAct, (std::vector<bool>{c.mayAct, c.mayAct}));
  }
}

// A reload, back and forward repeat the whole record of the load that made the entry they go to: a
// load that a hop of another site (or of plain http) took part in stays refused however it is
// repeated, once the page it ended on answers with the open redirect.
TEST_F(WebViewRuleTest, AReloadBackAndForwardRepeatTheWholeRecordOfTheirEntry) {
  const std::string answer = "app://answer?code=PLANTED";
  std::atomic<bool> answers{false};  // "/later" shows a page until then, then sends on to the answer
  auto redirects = [&](HttpTestServer& server) {
    server.setHandler([&, answer](const ReceivedRequest& r) {
      if (r.target.rfind("/to?", 0) == 0)
        return HttpTestServer::response(302, "", {{"Location", r.target.substr(4)}});
      if (r.target == "/later")
        return answers ? HttpTestServer::response(302, "", {{"Location", answer}})
                       : HttpTestServer::response(200, page("L"));
      if (r.target.rfind("/page?link=", 0) == 0) {
        const std::string link = r.target.substr(std::string_view("/page?link=").size());
        return HttpTestServer::response(200, page("P", "<a href=\"" + link + "\">go</a>"));
      }
      return HttpTestServer::response(200, page("B"));
    });
  };
  redirects(expected_);
  redirects(elsewhere_);
  redirects(server_);
  auto asker = askerExpecting(expected_.url("/"));
  web_->setDelegate(asker);
  const std::string later = expected_.url("/later");
  const struct {
    const char* what;
    std::string shown;  // a page loaded first, whose link is then tapped; empty: the owner loads `load`
    std::string load;
    bool mayAct;
  } cases[] = {
      {"the owner's load of the expected page", "", later, true},
      {"a load that left the expected pages and came back", "",
       expected_.url("/to?" + elsewhere_.url("/to?" + later)), false},
      {"a tap on the expected page that another site sent back",
       expected_.url("/page?link=" + elsewhere_.url("/to?" + later)), "", false},
      {"a plain-http hop to the expected origin", "", server_.url("/to?" + later), false},
  };
  auto settled = [&] { return base::RunLoop::main()->spinUntil([&] { return !web_->isLoading(); }); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers = false;
    asker->mayAct.clear();
    // History: the expected page B, the case's entry at "/later", B again.
    load(expected_.url("/b"));
    ASSERT_TRUE(settled());
    if (!c.shown.empty()) {
      load(c.shown);
      ASSERT_TRUE(settled());
      ASSERT_TRUE(web_->tapLink("go"));
    } else {
      load(c.load);
    }
    ASSERT_TRUE(settled());
    ASSERT_EQ(web_->request()->url, later);
    load(expected_.url("/b"));
    ASSERT_TRUE(settled());
    answers = true;
    web_->goBack();  // to "/later", which now sends on to the answer
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return asker->mayAct.size() == 1 && !web_->isLoading(); }));
    answers = false;
    web_->goBack();
    ASSERT_TRUE(settled());
    ASSERT_EQ(web_->request()->url, later);
    answers = true;
    web_->reload();
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return asker->mayAct.size() == 2 && !web_->isLoading(); }));
    answers = false;
    web_->goBack();
    ASSERT_TRUE(settled());
    answers = true;
    web_->goForward();
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return asker->mayAct.size() == 3 && !web_->isLoading(); }));
    EXPECT_EQ(asker->mayAct, (std::vector<bool>{c.mayAct, c.mayAct, c.mayAct})) << "back, reload, forward";
  }
}

// An owner that adds a header to its page loads, by the view's decorator or by loading the refused
// navigation again with it, hands that load no more trust than the navigation had: a tap on another
// site's page through the expected page's open redirect stays that tap.
TEST_F(WebViewRuleTest, AHeaderTheOwnerAddsKeepsTheStartOfTheNavigationItWasAddedTo) {
  const std::string answer = "app://answer?code=PLANTED";
  auto redirects = [&](HttpTestServer& server) { serveLinksAndOpenRedirects(server, answer); };
  redirects(expected_);
  redirects(elsewhere_);
  // Re-issues every navigation without "X-Add" with it, in place of the one refused.
  struct Reissuer : RuleAsker {
    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const ui::WebRequest& r,
                                           ui::WebViewNavigationType t) override {
      if (r.url.rfind("app:", 0) == 0 || r.isRedirect || r.isFrame || r.header("X-Add"))
        return RuleAsker::webViewShouldStartLoadWithRequest(view, r, t);
      ui::WebRequest copy = r;
      copy.headers.emplace_back("X-Add", "1");
      view.loadRequest(copy, *view.navigationStart());
      return false;
    }
  };
  const std::string tapped = expected_.url("/to?" + expected_.url("/answer"));
  const struct {
    const char* what;
    bool reissue;  // else the decorator adds it
    std::string shown;
    bool mayAct;
  } cases[] = {
      {"decorated, a tap on the expected page", false, expected_.url("/page?link=" + tapped), true},
      {"decorated, a tap on another site's page", false, elsewhere_.url("/page?link=" + tapped), false},
      {"re-issued, a tap on the expected page", true, expected_.url("/page?link=" + tapped), true},
      {"re-issued, a tap on another site's page", true, elsewhere_.url("/page?link=" + tapped), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<RuleAsker> asker =
        c.reissue ? askerExpecting<Reissuer>(expected_.url("/")) : askerExpecting(expected_.url("/"));
    web_->setDelegate(asker);
    web_->setRequestDecorator(c.reissue ? ui::WebView::RequestDecorator()
                                        : [](ui::WebRequest& r) { r.headers.emplace_back("X-Add", "1"); });
    load(c.shown);
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web_->isLoading(); }));
    ASSERT_EQ(web_->document().url(), c.shown);
    ASSERT_TRUE(web_->tapLink("go"));
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([&] { return !asker->mayAct.empty() && !web_->isLoading(); }));
    EXPECT_EQ(asker->mayAct, std::vector<bool>{c.mayAct});
    const auto sent = expected_.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().target, "/answer");
    EXPECT_TRUE(sent.back().hasHeader("X-Add"));
  }
  web_->setRequestDecorator(nullptr);
}
