#include "src/Libs/HCHTTP/cache/HCWebPageRequest.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/files.h"
#include "platform/base/html_reader.h"
#include "platform/base/runloop.h"
#include "platform/base/text_encoding.h"
#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(HCWebPageRequestTest, CSSURLsAndRelativePaths) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      HCWebPageRequest::CSSURLsFromString("a { background: URL( \"x.png\" ) } b { src: url('y.woff') }"),
      (V{"x.png", "y.woff"}));
  EXPECT_EQ(HCWebPageRequest::CSSURLsFromString("url(a.png) url() url(b.png)"), (V{"a.png"}));
  EXPECT_EQ(HCWebPageRequest::CSSURLsFromString("@import \"plain.css\";"), V{});
  const struct {
    const char *to, *from, *expected;
  } paths[] = {
      {"/a/b/res/x.png", "/a/b/c/page.html", "../res/x.png"},
      {"/a/b/x.png", "/a/b/page.html", "x.png"},
      {"/z/x.png", "/a/b/page.html", "../../z/x.png"},
      {"/a/b/x.png", "", ""},
      {"", "/a/b/page.html", ""},
  };
  for (const auto& p : paths) EXPECT_EQ(HCWebPageRequest::relativePathTo(p.to, p.from), p.expected) << p.to;
}

// A parsed archive, for checking what its references became.
class Parsed {
 public:
  // Read as UTF-8, or with `encoding` null as a browser reads a file: by the page's own declaration.
  explicit Parsed(const std::string& html, const char* encoding = "UTF-8") {
    doc_ =
        base::readHTMLDocument(html, encoding, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  }
  ~Parsed() {
    if (doc_) xmlFreeDoc(doc_);
  }
  bool ok() const { return doc_ != nullptr; }
  // The values an XPath expression selects, in document order.
  std::vector<std::string> values(const char* xpath) const {
    std::vector<std::string> out;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context);
    if (result && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
      }
    }
    if (result) xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return out;
  }
  std::string value(const char* xpath) const {
    auto all = values(xpath);
    return all.empty() ? std::string() : all.front();
  }

 private:
  xmlDocPtr doc_ = nullptr;
};

// The body of a data: URI; none for anything else.
std::optional<std::string> dataBody(const std::string& uri, std::string* type = nullptr) {
  if (uri.rfind("data:", 0) != 0) return std::nullopt;
  size_t marker = uri.find(";base64,");
  if (marker == std::string::npos) return std::nullopt;
  if (type) *type = uri.substr(5, marker - 5);
  return base::base64Decode(uri.substr(marker + 8));
}

class WebPageNginx : public ::testing::Test {
 protected:
  void start() {
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(server_.start(nginx, "hc-webpage",
                              " types { text/html html; text/css css; image/png png; image/gif gif;"
                              " application/javascript js; audio/mpeg mp3; audio/ogg ogg; }\n"
                              " gzip on; gzip_min_length 1; gzip_types text/css application/javascript;\n",
                              " location = /broken.png { return 500; }\n"
                              " location = /moved.png { return 302 /img/logo.png; }\n"))
        << "nginx did not start";
  }

  // Archives a page; true when it finished.
  bool archive(const std::shared_ptr<HCWebPageRequest>& page) {
    bool done = false, ok = false;
    page->setCompletionBlock([&] { done = ok = true; });
    page->setFailedBlock([&] { done = true; });
    page->startAsynchronous();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_TRUE(ok) << (page->error() ? page->error()->localizedDescription() : "");
    return ok;
  }

  std::shared_ptr<HCWebPageRequest> page(const std::string& path, int mode) {
    auto r = HCWebPageRequest::requestWithURL(base::URL::parse(server_.url(path)));
    r->setUrlReplacementMode(mode);
    return r;
  }

  testsupport::NginxServer server_;
  testsupport::TempDir dir_;
};

class Finishes : public HCHTTPRequestDelegate {
 public:
  void requestFinished(const HCHTTPRequestPtr&) override { ++finished; }
  int finished = 0;
};

const char* kPage = R"page(<html><head>
<link rel="icon" href="favicon.png">
<link rel="StyleSheet" href="site.css">
<style>body { background: url("img/back.png") }</style>
</head><body>
<img src="img/logo.png"><img src="img/logo.png">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">
<img src="file:///etc/hostname">
<div style="background: url(img/back.png)">x</div>
<audio src="sound.ogg"></audio><audio src="sound.mp3"></audio>
<a href="other.html">other</a>
<iframe src="b.html"></iframe>
</body></html>)page";

// The references of a made-up page, archived as data: URIs in memory, then read back: every fetched
// resource is inlined, what is not fetched is left as written, and frames that refer to each other
// end.
TEST_F(WebPageNginx, DataURIsForEveryFetchedResource) {
  start();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');
  server_.write("index.html", kPage);
  server_.write("site.css", "h1 { background: url('img/head.png') }\n");
  server_.write("img/logo.png", png);
  server_.write("img/back.png", png + "back");
  server_.write("img/head.png", png + "head");
  server_.write("favicon.png", png);
  server_.write("sound.mp3", "ID3 sound");
  server_.write("sound.ogg", "OggS");
  server_.write("b.html",
                "<html><body><iframe src=\"index.html\"></iframe><img src=\"img/logo.png\"></body></html>");

  auto r = page("/index.html", URLReplacementDataURI);
  auto listener = std::make_shared<Finishes>();
  r->setDelegate(listener);
  ASSERT_TRUE(archive(r));
  EXPECT_EQ(r->webContentType(), PageContentHTML);
  // The page's delegate hears the page and every resource, the style sheet's and the frame's too.
  EXPECT_EQ(listener->finished, 1 + 5 + 1 + 1);
  // One entry a URL: the logo twice and the background in two places are fetched once each.
  std::vector<std::string> keys;
  for (const auto& [key, entry] : r->resourceList()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"b.html", "img/back.png", "img/logo.png", "site.css", "sound.mp3"}));
  server_.stop();

  auto html = r->responseString();
  ASSERT_TRUE(html);
  EXPECT_EQ(html->find("127.0.0.1"), std::string::npos);  // no reference to the server is left
  Parsed doc(*html);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value("//link[@rel='icon']/@href"), "favicon.png");
  std::string type;
  auto css = dataBody(doc.value("//link[@rel='StyleSheet']/@href"), &type);
  ASSERT_TRUE(css);
  EXPECT_EQ(type, "text/css");
  // The style sheet's own image is inlined inside it.
  auto head = dataBody(HCWebPageRequest::CSSURLsFromString(*css).at(0));
  EXPECT_EQ(head, png + "head");
  auto images = doc.values("//img/@src");
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(dataBody(images[0], &type), png);
  EXPECT_EQ(type, "image/png");
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], "data:image/gif;base64,R0lGODlhAQABAAAAACw=");
  EXPECT_EQ(images[3], "file:///etc/hostname");
  auto style = HCWebPageRequest::CSSURLsFromString(doc.value("//style"));
  ASSERT_EQ(style.size(), 1u);
  EXPECT_EQ(dataBody(style[0]), png + "back");
  EXPECT_EQ(dataBody(HCWebPageRequest::CSSURLsFromString(doc.value("//div/@style")).at(0)), png + "back");
  EXPECT_EQ(doc.values("//audio/@src"),
            (std::vector<std::string>{"sound.ogg", "data:audio/mpeg;base64,SUQzIHNvdW5k"}));
  EXPECT_EQ(doc.value("//a/@href"), "other.html");
  // The frame is archived too; its reference back to the page is left alone.
  auto frame = dataBody(doc.value("//iframe/@src"));
  ASSERT_TRUE(frame);
  Parsed inner(*frame);
  EXPECT_EQ(inner.value("//iframe/@src"), "index.html");
  EXPECT_EQ(dataBody(inner.value("//img/@src")), png);
}

// Pages that frame the next one without end stop at the depth cap: the deepest fetched page is
// kept as received.
TEST_F(WebPageNginx, NestedPagesStopAtTheDepthCap) {
  start();
  for (int i = 0; i < 10; ++i) {
    server_.write("d" + std::to_string(i) + ".html",
                  "<html><body><frame src=\"d" + std::to_string(i + 1) + ".html\"></body></html>");
  }
  auto r = page("/d0.html", URLReplacementDataURI);
  ASSERT_TRUE(archive(r));
  std::string html = *r->responseString();
  int levels = 0;
  std::string src;
  while (true) {
    src = Parsed(html).value("//frame/@src");
    auto inner = dataBody(src);
    if (!inner) break;
    html = *inner;
    ++levels;
  }
  EXPECT_EQ(levels, HCWebPageRequest::kMaxDepth);
  EXPECT_EQ(src, "d" + std::to_string(HCWebPageRequest::kMaxDepth + 1) + ".html");
}

// A real multi-page site: the Apache manual from Debian's apache2-doc, served by nginx. One page is
// archived as data: URIs and once as files beside it, then read with the server gone.
TEST_F(WebPageNginx, ApacheManualPageOffline) {
  const std::string manual = "/usr/share/doc/apache2-doc/manual";
  ASSERT_TRUE(fs::exists(manual + "/en/index.html")) << "apache2-doc is not installed";
  start();
  fs::create_directory_symlink(manual, fs::path(server_.dir()) / "www" / "manual");
  const std::string origin = server_.url("/");

  auto inlined = page("/manual/en/index.html", URLReplacementDataURI);
  ASSERT_TRUE(archive(inlined));

  auto cache = std::make_shared<HCDownloadCache>();
  cache->setStoragePath(dir_.str() + "/cache");
  auto onDisk = page("/manual/en/index.html", URLReplacementRelativePath);
  onDisk->setDownloadCache(cache);
  const std::string file = dir_.str() + "/index.html";
  onDisk->setDownloadDestinationPath(file);
  ASSERT_TRUE(archive(onDisk));
  server_.stop();

  const char* fetched =
      "//link[translate(@rel,'STYLESHET','stylesheet')='stylesheet']/@href|//script/@src|//img/@src";
  {
    Parsed doc(*inlined->responseString());
    auto refs = doc.values(fetched);
    ASSERT_GE(refs.size(), 5u);
    for (const auto& ref : refs) EXPECT_TRUE(dataBody(ref)) << ref.substr(0, 60);
    // The logo is the manual's own file, byte for byte.
    auto logo = doc.value("//img[@alt='Apache HTTP Server']/@src");
    EXPECT_EQ(dataBody(logo), base::files::read(manual + "/images/httpd_logo.png")->str());
  }
  {
    auto bytes = base::files::read(file);
    ASSERT_TRUE(bytes);
    Parsed doc(bytes->str());
    auto refs = doc.values(fetched);
    ASSERT_GE(refs.size(), 5u);
    for (const auto& ref : refs) {
      EXPECT_EQ(ref.find("http"), std::string::npos) << ref;
      fs::path resource = fs::path(dir_.str()) / ref;
      EXPECT_TRUE(fs::is_regular_file(resource)) << ref;
      EXPECT_GT(fs::file_size(resource), 0u) << ref;
    }
    // Links to other pages become absolute.
    for (const auto& href : doc.values("//a/@href")) {
      if (href.rfind('#', 0) == 0) continue;
      EXPECT_TRUE(href.rfind("http", 0) == 0 || href.rfind("mailto:", 0) == 0) << href;
    }
    EXPECT_NE(bytes->str().find(origin + "manual/en/mod/index.html"), std::string::npos);
  }
}

// A UTF-8 page served as "text/html" without a charset, archived in memory and to a file, then read
// back as a browser reads the file (by what the archive declares): the text is the page's own.
TEST_F(WebPageNginx, UTF8PageWithoutACharsetReadsBackAsWritten) {
  start();
  const std::string text = "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xE2\x9C\x93";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";
  server_.write("img/logo.png", png);
  const struct {
    const char* name;
    std::string before, head;  // before the document; in its head
  } pages[] = {
      {"meta charset", "", "<meta charset=\"utf-8\">"},
      {"meta http-equiv", "", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"},
      {"byte-order mark", "\xEF\xBB\xBF", ""},
      {"no declaration", "", ""},
      {"meta charset naming UTF-16", "", "<meta charset=\"utf-16\">"},
      {"meta charset nobody knows", "", "<meta charset=\"utf8mb4\">"},
  };
  int n = 0;
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    const std::string name = "page" + std::to_string(n++) + ".html";
    server_.write(name, p.before + "<html><head>" + p.head + "<title>" + text + "</title></head><body><p>" +
                            text + "</p><img src=\"img/logo.png\"></body></html>");
    auto inMemory = page("/" + name, URLReplacementDataURI);
    ASSERT_TRUE(archive(inMemory));
    EXPECT_EQ(inMemory->responseHeaders().get("Content-Type"), "text/html");
    auto onDisk = page("/" + name, URLReplacementRelativePath);
    const std::string file = dir_.str() + "/" + name;
    onDisk->setDownloadDestinationPath(file);
    ASSERT_TRUE(archive(onDisk));
    for (const std::string& archived : {*inMemory->responseData(), base::files::read(file)->str()}) {
      Parsed doc(archived, nullptr);
      ASSERT_TRUE(doc.ok());
      EXPECT_EQ(doc.value("//p"), text);
      EXPECT_EQ(doc.value("//title"), text);
      EXPECT_EQ(archived.find("ISO-8859-1"), std::string::npos);
    }
    EXPECT_EQ(dataBody(Parsed(*inMemory->responseData(), nullptr).value("//img/@src")), png);
  }
}

// A page whose one tag carries attributes by the hundred (by the hundred thousand in 4 MB) would cost
// the parser time in their square, under the lock every page parse takes: it is a page that cannot be
// parsed, at once. An ordinary page still gives its references.
TEST(HCWebPageRequestHTML, APageWithATagOfTooManyAttributesHasNoReferences) {
  for (size_t bytes : {size_t{4} << 10, size_t{4} << 20}) {
    std::string html = "<html><body><img src=\"/logo.png\"><a";
    for (size_t i = 0; html.size() < bytes; ++i) html += " a" + std::to_string(i) + "=\"\"";
    html += ">x</a></body></html>";
    EXPECT_FALSE(HCWebPageRequest::resourceReferencesInHTML(html)) << bytes;
  }
  auto ordinary = HCWebPageRequest::resourceReferencesInHTML(
      "<img src=\"/logo.png\" title=don't><script>if (i<n) x = '</b>';</script><p>a < b</p>");
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(*ordinary, std::vector<std::string>{"/logo.png"});
}

TEST_F(WebPageNginx, APageWithATagOfTooManyAttributesFailsToParse) {
  start();
  std::string html = "<html><body><img src=\"img/logo.png\"><a";
  for (size_t i = 0; i < 300; ++i) html += " a" + std::to_string(i) + "=\"\"";
  html += ">x</a></body></html>";
  server_.write("many.html", html);
  auto r = page("/many.html", URLReplacementDataURI);
  bool done = false, ok = false;
  r->setCompletionBlock([&] { done = ok = true; });
  r->setFailedBlock([&] { done = true; });
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }, std::chrono::seconds(60)));
  EXPECT_FALSE(ok);
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code(), HCWebPageProcessingError);
}

// A GBK page that names its encoding in a <meta> is archived in GBK and reads back as its text.
TEST_F(WebPageNginx, GBKPageNamedByItsMetaReadsBackAsWritten) {
  start();
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
  server_.write("gbk.html", "<html><head><meta charset=\"gbk\"><title>" + gbk + "</title></head><body><p>" +
                                gbk + "</p></body></html>");
  auto inMemory = page("/gbk.html", URLReplacementDataURI);
  ASSERT_TRUE(archive(inMemory));
  const std::string archived = *inMemory->responseData();
  EXPECT_NE(archived.find(gbk), std::string::npos);
  Parsed doc(archived, nullptr);
  EXPECT_EQ(doc.value("//p"), "中文");
  EXPECT_EQ(doc.value("//title"), "中文");
}

// A UTF-16 page (with its byte-order mark) that refers to a resource is archived in UTF-8, which reads
// back as its text: UTF-16 is written without a byte-order mark, and would read back as nothing.
TEST_F(WebPageNginx, UTF16PageReadsBackAsItsText) {
  start();
  server_.write("logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "logo");
  const std::string text = "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87";
  server_.write("utf16.html",
                "\xFF\xFE" + base::convertText("<html><head><title>" + text + "</title></head><body><p>" +
                                                   text + "</p><img src=\"logo.png\"></body></html>",
                                               "UTF-16LE", "UTF-8")
                                 .value());
  auto inMemory = page("/utf16.html", URLReplacementDataURI);
  ASSERT_TRUE(archive(inMemory));
  const std::string archived = *inMemory->responseData();
  EXPECT_NE(archived.find("<p>" + text + "</p>"), std::string::npos) << testing::PrintToString(archived);
  Parsed doc(archived, nullptr);
  EXPECT_EQ(doc.value("//p"), text);
  EXPECT_EQ(doc.value("//title"), text);
}

// Resources answered with an error page (404, 500) are not the resources: the page keeps their URLs,
// in memory and on disk, and the rest is archived.
TEST_F(WebPageNginx, FailedResourcesKeepTheirURLs) {
  start();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";
  server_.write("img/logo.png", png);
  server_.write("index.html",
                "<html><head><link rel=\"stylesheet\" href=\"gone.css\"></head><body>"
                "<img src=\"img/logo.png\"><img src=\"missing.png\"><img src=\"broken.png\">"
                "<iframe src=\"nowhere.html\"></iframe></body></html>");
  auto inMemory = page("/index.html", URLReplacementDataURI);
  ASSERT_TRUE(archive(inMemory));
  auto onDisk = page("/index.html", URLReplacementRelativePath);
  const std::string file = dir_.str() + "/index.html";
  onDisk->setDownloadDestinationPath(file);
  ASSERT_TRUE(archive(onDisk));
  for (const std::string& archived : {*inMemory->responseString(), base::files::read(file)->str()}) {
    Parsed doc(archived);
    auto images = doc.values("//img/@src");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_NE(images[0], "img/logo.png");
    EXPECT_EQ(images[1], "missing.png");
    EXPECT_EQ(images[2], "broken.png");
    EXPECT_EQ(doc.value("//link/@href"), "gone.css");
    EXPECT_EQ(doc.value("//iframe/@src"), "nowhere.html");
  }
  EXPECT_EQ(dataBody(Parsed(*inMemory->responseString()).value("//img/@src")), png);
}

// Asks about redirects: of the page and of each of its resources.
class RedirectAsker : public HCHTTPRequestDelegate, public HCHTTPRequestRedirectDelegate {
 public:
  explicit RedirectAsker(bool answers) : answers_(answers) {}
  bool answersWillRedirect() const override { return answers_; }
  void requestWillRedirectToURL(const HCHTTPRequestPtr& r, const base::URL& url) override {
    asked.push_back(r->url()->path() + " -> " + url.path());
    r->redirectToURL(url);
  }
  std::vector<std::string> asked;

 private:
  bool answers_;
};

// A resource's redirect is put to the page's delegate when that one takes redirect questions;
// otherwise it is followed as any redirect.
TEST_F(WebPageNginx, PageDelegateIsAskedAboutTheResourcesRedirects) {
  start();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";
  server_.write("img/logo.png", png);
  server_.write("index.html", "<html><body><img src=\"moved.png\"></body></html>");
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "does not answer");
    auto asker = std::make_shared<RedirectAsker>(answers);
    auto r = page("/index.html", URLReplacementDataURI);
    r->setDelegate(asker);
    ASSERT_TRUE(archive(r));
    EXPECT_EQ(asker->asked,
              answers ? std::vector<std::string>{"/moved.png -> /img/logo.png"} : std::vector<std::string>{});
    EXPECT_EQ(dataBody(Parsed(*r->responseString()).value("//img/@src")), png);
  }
}

// A page whose lock the test can hold, as a main-thread cancel holds it.
class LockablePage : public HCWebPageRequest {
 public:
  explicit LockablePage(std::optional<base::URL> url) : HCWebPageRequest(Passkey{}, std::move(url)) {}
  base::RecursiveLock& lock() { return cancelledLock(); }
};

// A style sheet parses on the network thread under its own lock; meanwhile it must not wait for its
// page's lock (the page takes its own lock and then its resources' when it configures them, so the
// other order deadlocks, as a cancel on the main thread during the parse would). Another thread holds
// the page's lock from before the style sheet's reply arrives until the style sheet asks for the
// image it names, or for at most 10 s.
TEST(HCWebPageRequestLocking, AResourceParsesWhileItsPageIsLocked) {
  std::mutex mu;
  std::condition_variable cv;
  bool cssAsked = false, pageLocked = false, imageAsked = false;
  auto waitFor = [&](bool& flag) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
  };
  auto set = [&](bool& flag) {
    {
      std::lock_guard lock(mu);
      flag = true;
    }
    cv.notify_all();
  };
  testsupport::HttpTestServer server;
  server.setHandler([&](const testsupport::ReceivedRequest& r) {
    using testsupport::HttpTestServer;
    if (r.target == "/index.html")
      return HttpTestServer::response(
          200, "<html><head><link rel=\"stylesheet\" href=\"site.css\"></head><body>x</body></html>",
          {{"Content-Type", "text/html; charset=utf-8"}});
    if (r.target == "/site.css") {
      set(cssAsked);
      waitFor(pageLocked);
      return HttpTestServer::response(200, "h1 { background: url('head.png') }",
                                      {{"Content-Type", "text/css"}});
    }
    set(imageAsked);
    return HttpTestServer::response(200, "PNG", {{"Content-Type", "image/png"}});
  });

  auto page = std::make_shared<LockablePage>(base::URL::parse(server.url("/index.html")));
  page->setUrlReplacementMode(URLReplacementDataURI);
  bool parsedWhileLocked = false;
  std::thread holder([&] {
    if (!waitFor(cssAsked)) return;
    std::lock_guard held(page->lock());
    set(pageLocked);
    parsedWhileLocked = waitFor(imageAsked);
  });
  auto ending = hctest::watch(page);
  page->startAsynchronous();
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return ending->done; }, std::chrono::seconds(30)));
  holder.join();
  EXPECT_TRUE(parsedWhileLocked) << "the style sheet waited for its page's lock";
  EXPECT_FALSE(ending->failed) << hctest::describe(*page);
  auto resources = page->resourceList();
  ASSERT_EQ(resources.count("site.css"), 1u);
  EXPECT_NE(resources["site.css"].data.value_or("").find("data:image/png;base64,"), std::string::npos);
}

// A gzip page of a few KiB that inflates to megabytes of markup is refused
// when it is held in memory, and is refused as well when the page is downloaded to a file and
// then read back into memory and parsed: the bytes received bound what the read holds and builds.
TEST(HCWebPageRequestInflation, AGzipPageInflatesNoFurtherThanItsBytesAllowEvenThroughAFile) {
  std::string html = "<html><body>";
  for (size_t i = 0; i < (size_t{4} << 20) / 3; ++i) html += "<b>";
  html += "</body></html>";
  const std::string gz = *HCDataCompressor::compressData(html, nullptr);
  ASSERT_LT(gz.size(), size_t{64} << 10);
  testsupport::HttpTestServer server;
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(
        200, gz, {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Encoding", "gzip"}});
  });
  testsupport::TempDir dir;
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "downloaded to a file" : "held in memory");
    auto page = HCWebPageRequest::requestWithURL(base::URL::parse(server.url("/index.html")));
    page->setUrlReplacementMode(URLReplacementDataURI);
    if (toFile) page->setDownloadDestinationPath(dir.str() + "/index.html");
    auto ending = hctest::watch(page);
    page->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ending->done; }, std::chrono::seconds(60)));
    EXPECT_TRUE(ending->failed) << "a " << gz.size() << "-byte reply was read as " << html.size()
                                << " bytes of page";
  }
}

}  // namespace
