/*
 * Fetches a web page together with the resources it names and, unless URL replacement is off,
 * rewrites the page so it refers to its own copies of them. When the reply is HTML or CSS,
 * requestFinished parses it (HTML through libxml2 under one process-wide lock) and collects
 * stylesheet, script, image, frame, media and CSS url() references into resourceList_.
 * startResourceDownloads then fetches each one as a child HCWebPageRequest through a new
 * HCNetworkQueue, and each child treats its own reply the same way until kMaxDepth. A child's
 * success stores its bytes or file path in the list, and the first failure fails the page. When
 * the queue empties, finishFetching swaps each fetched reference for a base64 data: URI or a
 * relative file path, writes the result to the download path or the response data, and only then
 * finishes the request. resourceList_, listeners_ and externalResourceQueue_ are shared under
 * listMu_, and every libxml2 document is made, changed and freed under parserLock().
 */
#include "src/Libs/HCHTTP/cache/HCWebPageRequest.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/base/ascii.h"
#include "platform/base/base64.h"
#include "platform/base/dispatch.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/html_reader.h"
#include "platform/base/inflation_bound.h"
#include "platform/base/sandbox.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/cache/HCNetworkQueue.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

namespace {

// Selects attribute nodes (href, src, poster, style) and whole <style> elements; collectReferences
// and updateResourceURLs both walk this same node set, so a node read in one is the node rewritten
// in the other.
constexpr const char* kResourceXPath =
    "//link/@href|//a/@href|//script/@src|//img/@src|//frame/@src|//iframe/@src|//style|//*/@style|"
    "//source/@src|//video/@poster|//audio/@src";
// The userInfo key under which each child request carries its reference exactly as written in the
// page, which is also its key in resourceList_; a reply is matched back to its entry through it.
constexpr const char* kPathKey = "Path";

// The parser lock: libxml2 work on documents is done under it.
std::mutex& parserLock() {
  // Allocated and never freed, so the lock still exists for any code that takes it while static
  // objects are being destroyed at exit.
  static auto* lock = new std::mutex;
  return *lock;
}

// libxml2 is set up once and never torn down while the process runs: a clean-up while another
// thread holds a document would pull the library's state from under it.
void initialiseLibxml() {
  // std::call_once makes concurrent first calls from several request threads run xmlInitParser
  // exactly once.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// A null libxml2 string (a missing attribute, for instance) becomes an empty string rather than a
// null dereference.
std::string xmlText(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The text content of a node (an attribute's value, an element's text), UTF-8.
std::string nodeContent(xmlNodePtr node) {
  // xmlNodeGetContent returns a new copy owned by the caller; it is copied into a std::string and
  // freed at once.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = xmlText(content);
  xmlFree(content);
  return text;
}

// Sets a node's text to exactly `text` (no entity references read from it).
void setNodeContent(xmlDocPtr doc, xmlNodePtr node, const std::string& text) {
  // xmlNodeSetContent reads '&' as the start of an entity reference, so the text is escaped first;
  // a data: URI or a URL with '&' in its query then lands in the node unchanged.
  xmlChar* escaped = xmlEncodeSpecialChars(doc, reinterpret_cast<const xmlChar*>(text.c_str()));
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

// Strips each run of quote characters from both ends on its own, so mismatched quotes also go:
// "'a.png\"" becomes "a.png". A string made only of quotes becomes empty.
std::string trimQuotes(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == '"' || s[begin] == '\'')) ++begin;
  while (end > begin && (s[end - 1] == '"' || s[end - 1] == '\'')) --end;
  return std::string(s.substr(begin, end - begin));
}

// The components of a path: "/" for the root, then its names.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  if (path[0] == '/') out.emplace_back("/");
  for (auto& part : base::componentsSeparatedByString(path, "/"))
    if (!part.empty()) out.push_back(std::move(part));
  return out;
}

base::ErrorPtr pageError(HCWebPageErrorType code, const std::string& text,
                         const base::ErrorPtr& underlying = nullptr) {
  return hchttp::makeError(code, text, underlying);
}

}  // namespace

// Owns one parsed libxml2 document. Whoever destroys or resets it must hold parserLock(), as the
// destructor, freeDocument and finishFetching do.
struct HCWebPageRequest::Document {
  xmlDocPtr doc = nullptr;
  ~Document() {
    if (doc) xmlFreeDoc(doc);
  }
};

// An XPath query over the page's resource references; frees what it made.
class ResourceNodes {
 public:
  // When no context can be made, result_ stays null; error() reports that case, and count() then
  // reads 0.
  explicit ResourceNodes(xmlDocPtr doc) {
    context_ = xmlXPathNewContext(doc);
    if (!context_) return;
    result_ = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kResourceXPath), context_);
  }
  ~ResourceNodes() {
    if (result_) xmlXPathFreeObject(result_);
    if (context_) xmlXPathFreeContext(context_);
  }
  ResourceNodes(const ResourceNodes&) = delete;
  ResourceNodes& operator=(const ResourceNodes&) = delete;
  // The failure, if any, as the page reports it.
  base::ErrorPtr error() const {
    if (!context_) return pageError(HCWebPageProcessingError, "Error: unable to create new XPath context");
    if (!result_) return pageError(HCWebPageProcessingError, "Error: unable to evaluate XPath expression!");
    return nullptr;
  }
  // A query that matched nothing may have no node set at all, which also counts as 0.
  int count() const { return result_ && result_->nodesetval ? result_->nodesetval->nodeNr : 0; }
  // A found node (an attribute or a style element) with its element and their lower-case names.
  struct Found {
    xmlNodePtr node;
    xmlNodePtr parent;
    std::string parentName;
    std::string name;
    std::string content;
  };
  // The caller must ensure 0 <= i < count(). Names are lower-cased so tests such as "link" or
  // "style" match whatever case the page used.
  Found at(int i) const {
    xmlNodePtr node = result_->nodesetval->nodeTab[i];
    xmlNodePtr parent = node->parent;
    return {node, parent, parent ? base::asciiLower(xmlText(parent->name)) : std::string(),
            base::asciiLower(xmlText(node->name)), nodeContent(node)};
  }

 private:
  xmlXPathContextPtr context_ = nullptr;
  xmlXPathObjectPtr result_ = nullptr;
};

// ---- Making

std::shared_ptr<HCWebPageRequest> HCWebPageRequest::requestWithURL(std::optional<base::URL> url) {
  return std::make_shared<HCWebPageRequest>(Passkey{}, std::move(url));
}

HCWebPageRequest::HCWebPageRequest(Passkey key, std::optional<base::URL> url)
    : HCHTTPRequest(key, std::move(url)) {}

// The resources still in flight are cancelled, and the document is freed under the parser lock
// like every other libxml2 document.
HCWebPageRequest::~HCWebPageRequest() {
  if (externalResourceQueue_) externalResourceQueue_->cancelAllOperations();
  if (doc_) {
    std::lock_guard parser(parserLock());
    doc_.reset();
  }
}

// Any request made through this call for another URL is again an HCWebPageRequest, so it keeps the
// page handling.
std::shared_ptr<HCHTTPRequest> HCWebPageRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return requestWithURL(std::move(url));
}

std::shared_ptr<HCNetworkQueue> HCWebPageRequest::externalResourceQueue() const {
  // Returns a copy of the shared pointer taken under listMu_, so callers use the queue without
  // holding the lock while startResourceDownloads may swap it.
  std::lock_guard lock(listMu_);
  return externalResourceQueue_;
}

std::map<std::string, HCWebPageRequest::Resource> HCWebPageRequest::resourceList() const {
  std::lock_guard lock(listMu_);
  return resourceList_;
}

HCWebPageRequest::Listeners HCWebPageRequest::listeners() const {
  std::lock_guard lock(listMu_);
  return listeners_;
}

int HCWebPageRequest::depth() const {
  int depth = 0;
  // Counts the links up to the top page: the top page is 0, its stylesheet is 1, and an image
  // named in that stylesheet is 2.
  for (auto p = parentRequest_; p; p = p->parentRequest_) ++depth;
  return depth;
}

void HCWebPageRequest::cancel() {
  // The resources are cancelled first; each of them then reports its failure, and resourceFailed
  // fails this page if it has not already failed.
  if (auto queue = externalResourceQueue()) queue->cancelAllOperations();
  HCHTTPRequest::cancel();
}

// ---- The reply arrived (request thread, cancelledLock held)

void HCWebPageRequest::requestFinished() {
  // The request stays incomplete while its resources download; finishAsPlainRequest marks it
  // complete once the page is truly done.
  setComplete(false);
  // A resource that failed (a 404 or 500 page) is not the resource: its page is not archived.
  const int status = responseStatusCode();
  // Only a child is checked: a 404 stylesheet ends as a plain request and is not scanned for
  // further resources.
  const bool failedResource = parentRequest_ && (status < 200 || status > 299);
  // Each of these ends the request with its reply left as received: a cached reply, a failure, a
  // page at kMaxDepth or deeper, or a child's error page.
  if (mainRequest() || didUseCachedResponse() || error() || depth() >= kMaxDepth || failedResource) {
    finishAsPlainRequest();
    return;
  }
  webContentType_ = PageContentNone;
  // The MIME type without its parameters and spaces: "Text/HTML; charset=utf-8" becomes
  // "text/html". A missing header matches nothing and finishes plainly.
  std::string type = base::asciiLower(responseHeaders().get("Content-Type").value_or(""));
  type = base::trim(type.substr(0, type.find(';')));
  if (type == "text/html" || type == "text/xhtml" || type == "text/xhtml+xml" ||
      type == "application/xhtml+xml") {
    parseAsHTML();
  } else if (type == "text/css") {
    parseAsCSS();
  } else {
    finishAsPlainRequest();
  }
}

void HCWebPageRequest::markAsFinished() {
  // The page ends itself once its resources are in; a failure ends it at once.
  if (!pageFinishing_ && !error()) return;
  // exchange(true) lets exactly one caller through, even when finishing and a failure race to get
  // here.
  if (markedFinished_.exchange(true)) return;
  HCHTTPRequest::markAsFinished();
}

void HCWebPageRequest::finishAsPlainRequest() {
  // Marks completion, delivers the reply through the base class, and only then sets
  // pageFinishing_, so the markAsFinished guard lets the request end.
  setComplete(true);
  HCHTTPRequest::requestFinished();
  pageFinishing_ = true;
  markAsFinished();
}

void HCWebPageRequest::failPage(const base::ErrorPtr& error) {
  failWithError(error);
}

void HCWebPageRequest::freeDocument() {
  std::lock_guard parser(parserLock());
  doc_.reset();
}

namespace {

// The libxml2 name of an encoding the HTML parser is given; null for one it is left to find itself.
const char* libxmlEncodingName(HCStringEncoding textEncoding) {
  xmlCharEncoding encoding;
  switch (textEncoding) {
    case HCASCIIStringEncoding:
      encoding = XML_CHAR_ENCODING_ASCII;
      break;
    case HCUTF8StringEncoding:
      encoding = XML_CHAR_ENCODING_UTF8;
      break;
    case HCISOLatin1StringEncoding:
      encoding = XML_CHAR_ENCODING_8859_1;
      break;
    case HCISOLatin2StringEncoding:
      encoding = XML_CHAR_ENCODING_8859_2;
      break;
    case HCJapaneseEUCStringEncoding:
      encoding = XML_CHAR_ENCODING_EUC_JP;
      break;
    case HCShiftJISStringEncoding:
      encoding = XML_CHAR_ENCODING_SHIFT_JIS;
      break;
    case HCISO2022JPStringEncoding:
      encoding = XML_CHAR_ENCODING_2022_JP;
      break;
    case HCUTF16BigEndianStringEncoding:
      encoding = XML_CHAR_ENCODING_UTF16BE;
      break;
    case HCUTF16LittleEndianStringEncoding:
      encoding = XML_CHAR_ENCODING_UTF16LE;
      break;
    case HCUTF32BigEndianStringEncoding:
      encoding = XML_CHAR_ENCODING_UCS4BE;
      break;
    case HCUTF32LittleEndianStringEncoding:
      encoding = XML_CHAR_ENCODING_UCS4LE;
      break;
    // Any other encoding, HCStringEncodingNone included, gives null, and the parser then works the
    // encoding out itself.
    default:
      return nullptr;  // the parser finds the encoding itself
  }
  return xmlGetCharEncodingName(encoding);
}

}  // namespace

const char* HCWebPageRequest::encodingName() const {
  return libxmlEncodingName(responseEncoding());
}

const char* HCWebPageRequest::declaredEncodingName() const {
  HCStringEncoding declared = HCStringEncodingNone;
  // The header's charset only decides whether a name is given; the name itself comes from
  // responseEncoding(). Null when the header names no charset.
  if (auto type = responseHeaders().get("Content-Type")) parseMimeTypeAndEncoding(*type, &declared);
  return declared != HCStringEncodingNone ? encodingName() : nullptr;
}

namespace {

// The most a body downloaded to a file is read back into memory: for a compressed reply without a
// limit of its own, what the bytes received allow, as for one held in memory.
uint64_t readBackLimit(const HCHTTPRequest& request) {
  // For example, a compressed reply with no maxInflatedResponseSize setting is bounded by how many
  // bytes actually came over the wire; every other reply uses maxInflatedResponseSize().
  if (request.isResponseCompressed() && !request.settings().maxInflatedResponseSize)
    return base::inflatedBytesAllowed(request.totalBytesRead());
  return request.maxInflatedResponseSize();
}

}  // namespace

void HCWebPageRequest::parseAsHTML() {
  webContentType_ = PageContentHTML;
  initialiseLibxml();
  // Parse errors and warnings are silenced, and the parser fetches nothing over the network.
  const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  bool ok = true, none = false;
  {
    std::lock_guard parser(parserLock());
    xmlDocPtr doc = nullptr;
    std::optional<std::string> body;
    // A body saved to a file is read back within readBackLimit; a failed or over-limit read leaves
    // body empty, and the page then fails as unparsable.
    if (std::string path = downloadDestinationPath(); !path.empty()) {
      if (auto bytes = base::files::read(path, readBackLimit(*this))) body = bytes->str();
    } else {
      body = responseData();
    }
    // libxml2 takes the length as an int, so a body larger than INT_MAX is never handed to it and
    // is reported as a parse failure.
    if (body && body->size() <= INT_MAX) {
      // The reply's charset, else what the page reader reads in the page (its byte-order mark, a
      // <meta>, UTF-8 text), else the reply's encoding. The archive is written in the encoding the
      // page was read in and declares that one, so what it says is what its bytes are.
      doc = base::readHTMLDocument(*body, declaredEncodingName(), options, nullptr, base::kMaxHTMLAttributes,
                                   encodingName());
    }
    if (!doc) {
      ok = false;
    } else {
      // doc_ takes ownership of the parsed document while the parser lock is still held.
      doc_ = std::make_unique<Document>();
      doc_->doc = doc;
      {
        std::lock_guard lock(listMu_);
        resourceList_.clear();
      }
      ok = readResourceURLs();
      none = resourceList().empty();
      // The document is kept only while resources remain to be fetched, because finishFetching
      // rewrites it afterwards; otherwise it is freed at once, still under the lock.
      if (!ok || none) doc_.reset();
    }
  }
  if (!ok) {
    // readResourceURLs may already have failed the page with its XPath error; that error is kept
    // rather than replaced.
    if (!error()) failPage(pageError(HCWebPageProcessingError, "Error: unable to parse reponse XML"));
    return;
  }
  // A page that names no fetchable resource is delivered exactly as received.
  if (none) {
    finishAsPlainRequest();
    return;
  }
  startResourceDownloads();
}

namespace {

// The references a parsed page's resources are fetched by, as written, in the order they are taken.
base::ErrorPtr collectReferences(xmlDocPtr doc, std::vector<std::string>& out) {
  ResourceNodes nodes(doc);
  if (auto e = nodes.error()) return e;
  // The node set is walked from last to first; updateResourceURLs walks it in the same order.
  for (int i = nodes.count() - 1; i >= 0; --i) {
    const auto [node, parent, parentName, name, content] = nodes.at(i);
    if (parentName == "link") {
      xmlChar* rel = xmlGetNoNsProp(parent, reinterpret_cast<const xmlChar*>("rel"));
      // Only <link rel="stylesheet"> is taken (rel compared case-insensitively); icons, preloads
      // and other links are left alone.
      bool stylesheet = base::asciiLower(xmlText(rel)) == "stylesheet";
      xmlFree(rel);
      if (stylesheet) out.push_back(content);
    } else if (name == "style") {
      // This covers both <style> elements and style="..." attributes, because both nodes are named
      // "style"; the url() references in their CSS are taken.
      for (auto& u : HCWebPageRequest::CSSURLsFromString(content)) out.push_back(std::move(u));
    } else if (parentName == "source" || parentName == "audio") {
      std::string extension = base::asciiLower(base::files::pathExtension(content));
      // Media files with an .ogg, .ogv or .webm extension are skipped, for example "clip.webm";
      // other media sources are kept.
      if (extension != "ogg" && extension != "ogv" && extension != "webm") out.push_back(content);
    } else if (parentName != "a") {
      // Plain <a href> links are never fetched; script, img, frame, iframe and video poster
      // references are.
      out.push_back(content);
    }
  }
  return nullptr;
}

}  // namespace

// On an XPath failure the page is failed here and false is returned; the caller then frees the
// document and does not fail the page a second time.
bool HCWebPageRequest::readResourceURLs() {
  std::vector<std::string> references;
  if (auto e = collectReferences(doc_->doc, references)) {
    failPage(e);
    return false;
  }
  for (const auto& reference : references) addURLToFetch(reference);
  return true;
}

std::optional<std::vector<std::string>> HCWebPageRequest::resourceReferencesInHTML(std::string_view html) {
  // Parses a string on its own, with no request involved, so the encoding is left to the parser;
  // it returns nullopt for oversized input, a failed parse or a failed query.
  if (html.size() > INT_MAX) return std::nullopt;
  initialiseLibxml();
  std::lock_guard parser(parserLock());
  Document page;
  page.doc =
      base::readHTMLDocument(html, nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!page.doc) return std::nullopt;
  std::vector<std::string> references;
  if (collectReferences(page.doc, references)) return std::nullopt;
  return references;
}

void HCWebPageRequest::addURLToFetch(const std::string& text) {
  std::string key = base::trim(text);
  // The reference is trimmed first; anything shorter than 5 characters (so "a.js" is skipped) and
  // any data: URI is never fetched.
  if (key.size() < 5 || base::startsWithIgnoringASCIICase(key, "data:")) return;
  auto page = url();
  // A page with no URL cannot resolve references, so nothing is added.
  auto resolved = page ? base::URL::resolve(*page, key) : std::nullopt;
  if (!resolved) return;
  // Only web resources: a page names no local files or other schemes for us to read.
  std::string scheme = base::asciiLower(resolved->scheme());
  if (scheme != "http" && scheme != "https") return;
  // A page this one descends from (or this one) is being fetched already: referring back to it
  // would never end.
  const std::string absolute = resolved->absoluteString();
  if ((page && page->absoluteString() == absolute) ||
      std::find(pagesAbove_.begin(), pagesAbove_.end(), absolute) != pagesAbove_.end())
    return;
  std::lock_guard lock(listMu_);
  // Once kMaxResources entries exist, further references are dropped. try_emplace keeps the first
  // entry for a key, so a reference written twice is fetched once; the same URL written two
  // different ways is fetched twice.
  if (resourceList_.size() >= kMaxResources) return;
  resourceList_.try_emplace(key);
}

std::vector<std::string> HCWebPageRequest::CSSURLsFromString(std::string_view text) {
  std::vector<std::string> urls;
  const std::string lower = base::asciiLower(text);
  size_t pos = 0;
  while (true) {
    // "url(" is searched for in a lower-cased copy, so "URL(" matches as well; ASCII lowering
    // keeps every byte in place, so the offsets found there also index text.
    size_t at = lower.find("url(", pos);
    if (at == std::string::npos) break;
    size_t start = at + 4;
    // The closing parenthesis is looked for in the original text; when it is missing, the
    // reference runs to the end of the text.
    size_t end = text.find(')', start);
    if (end == std::string::npos) end = text.size();
    // An empty "url()" ends the scan, so url() references after it in the same text are not
    // returned.
    if (end == start) break;
    std::string taken(text.substr(start, end - start));
    // "url( 'img/a.png' )" yields "img/a.png": spaces are trimmed, then quotes, then the spaces
    // left inside the quotes.
    urls.push_back(base::trim(trimQuotes(base::trim(taken))));
    pos = end;
  }
  return urls;
}

std::optional<std::string> HCWebPageRequest::readResponseText(base::ErrorPtr* error) const {
  // A body held in memory is already text; one saved to a file is read back within readBackLimit
  // and decoded with the reply's encoding, and a read failure is passed out through error.
  std::string path = downloadDestinationPath();
  if (path.empty()) return responseString();
  auto bytes = base::files::read(path, readBackLimit(*this));
  if (!bytes) {
    if (error) *error = bytes.error();
    return std::nullopt;
  }
  return HCDecodeText(bytes->view(), responseEncoding());
}

void HCWebPageRequest::parseAsCSS() {
  webContentType_ = PageContentCSS;
  base::ErrorPtr readError;
  auto text = readResponseText(&readError);
  if (!text) {
    failPage(
        pageError(HCWebPageUnreadableResponseError, "Unable to read HTML string from response", readError));
    return;
  }
  {
    std::lock_guard lock(listMu_);
    resourceList_.clear();
  }
  // The CSS is scanned as a plain string, with no libxml2 document involved, so no parser lock is
  // taken.
  for (const auto& u : CSSURLsFromString(*text)) addURLToFetch(u);
  if (resourceList().empty()) {
    finishAsPlainRequest();
    return;
  }
  startResourceDownloads();
}

std::string HCWebPageRequest::cachePathForRequest(HCWebPageRequest& resource) {
  if (auto cache = downloadCache()) {
    if (auto path = cache->pathToStoreCachedResponseDataForRequest(resource)) return *path;
  }
  auto u = resource.url();
  // When the download cache gives no path, the resource is named by the upper-case hex MD5 of its
  // absolute URL plus ".html" in the caches folder; a resource with no URL hashes an empty string.
  std::string name =
      base::hexEncode(security::md5(u ? u->absoluteString() : std::string()), base::HexCase::Upper) + ".html";
  return base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), name);
}

void HCWebPageRequest::startResourceDownloads() {
  auto me = std::static_pointer_cast<HCWebPageRequest>(self());
  // A fresh queue per page: its three callback names point back at this page, which is the queue's
  // delegate.
  auto queue = HCNetworkQueue::queue();
  queue->setDelegate(std::static_pointer_cast<HCHTTPRequestDelegate>(me));
  queue->setShowAccurateProgress(showAccurateProgress());
  queue->queueDidFinishSelector = &HCWebPageRequest::finishedFetchingExternalResources;
  queue->requestDidFinishSelector = &HCWebPageRequest::externalResourceFetchSucceeded;
  queue->requestDidFailSelector = &HCWebPageRequest::externalResourceFetchFailed;
  std::shared_ptr<HCNetworkQueue> earlier;
  {
    std::lock_guard lock(listMu_);
    // The queue is swapped under listMu_, but any earlier queue is cancelled after the lock is
    // released.
    earlier = std::exchange(externalResourceQueue_, queue);
  }
  if (earlier) earlier->cancelAllOperations();

  // A URL is certain here: references reach resourceList_ only after resolving against it.
  const base::URL page = *url();
  HCHeaderMap headers = requestHeaders();
  // What validated or ranged this page's own reply is not the resources'.
  for (const char* name : {"If-None-Match", "If-Modified-Since", "Range"}) headers.remove(name);
  // The top page takes its listeners now, under its own lock; a resource has them from its page.
  // A resource's redirect waits for the top page's delegate when that one takes redirect questions.
  Listeners top;
  // A child copies its page's snapshot, so the listeners of every page at every depth are those of
  // the top request.
  if (parentRequest_) {
    top = listeners();
  } else {
    auto d = delegate();
    auto* asked = dynamic_cast<HCHTTPRequestRedirectDelegate*>(d.get());
    top = Listeners{d, uploadProgressDelegate(), downloadProgressDelegate(),
                    asked && asked->answersWillRedirect()};
    std::lock_guard lock(listMu_);
    listeners_ = top;
  }
  const bool askRedirects = top.asksRedirects;
  std::vector<std::string> above = pagesAbove_;
  above.push_back(page.absoluteString());
  for (const auto& [key, entry] : resourceList()) {
    auto resolved = base::URL::resolve(page, key);
    // The child is built from the resolved URL, while its userInfo keeps the key as written so its
    // reply can be matched back.
    auto r = requestWithURL(resolved);
    HCHeaderMap own = headers;
    if (resolved && !hchttp::detail::sameOrigin(page, *resolved)) {
      // Credentials and cookies belong to the origin they were set for.
      for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"}) own.remove(name);
    }
    r->setRequestHeaders(std::move(own));
    r->setDownloadCache(downloadCache());
    r->setCachePolicy(cachePolicy());
    r->setCacheStoragePolicy(cacheStoragePolicy());
    auto info = base::Dictionary::create();
    // setObject takes the value first and the key second: it stores the reference under kPathKey.
    info->setObject(base::Value(key), base::Value(kPathKey));
    r->setUserInfo(base::Value(info));
    r->setParentRequest(me);
    // The child inherits this page's ancestors plus this page, so addURLToFetch in the child
    // refuses to fetch any of them again.
    r->pagesAbove_ = above;
    r->listeners_ = top;  // not shared yet: the queue has not seen it
    r->setUrlReplacementMode(urlReplacementMode_);
    r->setShouldResetDownloadProgress(false);
    r->setDelegate(me);
    // The child asks before a redirect only when the top delegate takes redirect questions;
    // otherwise it redirects on its own.
    if (askRedirects) r->setWillRedirectSelector(&HCWebPageRequest::resourceWillRedirectToURL);
    r->setUploadProgressDelegate(me);
    r->setDownloadProgressDelegate(me);
    // Resources are saved to files only when this page is saved to a file; otherwise their bodies
    // stay in memory.
    if (!downloadDestinationPath().empty()) r->setDownloadDestinationPath(cachePathForRequest(*r));
    queue->addOperation(r);
  }
  queue->go();
}

// ---- Resource results (main thread)

void HCWebPageRequest::externalResourceFetchSucceeded(const HCHTTPRequestPtr& request) {
  // The key was stored by startResourceDownloads, so the reply updates the entry it was made for.
  std::string key = request->userInfo()[kPathKey].str();
  Resource result;
  // A reply outside 200 to 299 marks the entry as failed; contentForExternalURL then returns
  // nothing for it, and the page keeps the original reference.
  if (int status = request->responseStatusCode(); status < 200 || status > 299) {
    // An error page in place of the resource: the page keeps the resource's own URL.
    result.failed = true;
    std::lock_guard lock(listMu_);
    if (auto it = resourceList_.find(key); it != resourceList_.end()) it->second = std::move(result);
    return;
  }
  // A missing Content-Type is recorded as application/octet-stream, so the data: URI still carries
  // a type.
  result.contentType = request->responseHeaders().get("Content-Type").value_or("application/octet-stream");
  // readBackLimit is taken from the child's own reply, because contentForExternalURL reads the
  // file later, after the child is gone.
  if (!downloadDestinationPath().empty()) {
    result.dataPath = request->downloadDestinationPath();
    result.readLimit = readBackLimit(*request);
  } else if (auto body = request->responseData()) {
    result.data = std::move(*body);
  }
  std::lock_guard lock(listMu_);
  auto it = resourceList_.find(key);
  if (it != resourceList_.end()) it->second = std::move(result);
}

// The queue calls these two from a resource's report, which may hold that resource's lock (a page
// resource ends on the main thread under its own lock): the page takes its own lock in a later turn
// of the main loop, never under a resource's.
void HCWebPageRequest::externalResourceFetchFailed(const HCHTTPRequestPtr& request) {
  auto me = std::static_pointer_cast<HCWebPageRequest>(self());
  // The call is deferred to a later turn of the main loop, and the shared pointer keeps the page
  // alive until it runs.
  base::dispatchMain([me, request] { me->resourceFailed(request); });
}

void HCWebPageRequest::finishedFetchingExternalResources(const std::shared_ptr<HCNetworkQueue>&) {
  auto me = std::static_pointer_cast<HCWebPageRequest>(self());
  base::dispatchMain([me] { me->finishFetching(); });
}

void HCWebPageRequest::resourceFailed(const HCHTTPRequestPtr& request) {
  std::lock_guard lock(cancelledLock());
  // Only the first failure counts; a resource with no error of its own counts as cancelled.
  if (error()) return;
  failPage(request->error() ? request->error() : hchttp::requestCancelledError());
}

std::optional<std::string> HCWebPageRequest::contentForExternalURL(const std::string& key) const {
  std::lock_guard lock(listMu_);
  // The key is trimmed the same way addURLToFetch trimmed it, so " a.png " in the page finds the
  // entry for "a.png".
  auto it = resourceList_.find(base::trim(key));
  // Never fetched (a data: URI, another scheme, a page above this one): left as written.
  if (it == resourceList_.end()) return std::nullopt;
  const Resource& entry = it->second;
  if (entry.failed) return std::nullopt;
  // In relative-path mode the reference becomes the path from this page's file to the resource's
  // file, computed by relativePathTo.
  if (urlReplacementMode_ == URLReplacementRelativePath) {
    return relativePathTo(entry.dataPath.value_or(""), downloadDestinationPath());
  }
  std::optional<std::string> body = entry.data;
  if (entry.dataPath) {
    auto bytes = base::files::read(*entry.dataPath, entry.readLimit);
    body = bytes ? std::optional<std::string>(bytes->str()) : std::nullopt;
  }
  if (!body || entry.contentType.empty()) return std::nullopt;
  // Otherwise it becomes "data:" followed by the stored Content-Type, then ";base64," and the
  // base64 body; no body or no type leaves the reference unchanged.
  return base::format("data:%@;base64,", entry.contentType) + base::base64Encode(*body);
}

std::string HCWebPageRequest::relativePathTo(const std::string& to, const std::string& from) {
  auto fromParts = pathComponents(from), toParts = pathComponents(to);
  if (fromParts.empty() || toParts.empty()) return {};
  // Component 0, the root marker, is not compared. The first component that differs decides the
  // result: from "/c/p/index.html" to "/c/r/a.png" differs at "r", gives one "../" for "p", and
  // yields "../r/a.png".
  for (size_t p = 1; p < fromParts.size(); ++p) {
    if (p >= toParts.size() || fromParts[p] == toParts[p]) continue;
    std::string out;
    for (size_t i = p + 1; i < fromParts.size(); ++i) out += "../";
    for (size_t i = p; i < toParts.size(); ++i) {
      out += toParts[i];
      if (i + 1 < toParts.size()) out += "/";
    }
    return out;
  }
  // Paths with no differing component, such as identical paths, give an empty string.
  return {};
}

bool HCWebPageRequest::updateResourceURLs() {
  // The caller must hold the parser lock: this walks and changes doc_.
  ResourceNodes nodes(doc_->doc);
  if (auto e = nodes.error()) {
    failPage(e);
    return false;
  }
  const auto page = url();
  for (int i = nodes.count() - 1; i >= 0; --i) {
    const auto [node, parent, parentName, name, content] = nodes.at(i);
    if (name == "style") {
      std::string text = content;
      for (const auto& u : CSSURLsFromString(content)) {
        // A url() value that does not appear verbatim in the CSS text is skipped, and every
        // occurrence of one that does is replaced.
        if (u.empty() || text.find(u) == std::string::npos) continue;
        if (auto replacement = contentForExternalURL(u))
          text = base::stringByReplacingOccurrencesOfString(text, u, *replacement);
      }
      // The node is written only when something changed, so untouched style text keeps its
      // original form.
      if (text != content) setNodeContent(doc_->doc, node, text);
      continue;
    }
    std::optional<std::string> replacement;
    // In relative-path mode an <a href> is made absolute, so the link still leads to the live page
    // from the saved copy.
    if (urlReplacementMode_ == URLReplacementRelativePath && parentName == "a") {
      auto absolute = page ? base::URL::resolve(*page, base::trim(content)) : std::nullopt;
      if (absolute) replacement = absolute->absoluteString();
    } else {
      // An unfetched, failed or data: reference gets no replacement and stays as written.
      replacement = contentForExternalURL(content);
    }
    if (replacement) setNodeContent(doc_->doc, node, *replacement);
  }
  return true;
}

void HCWebPageRequest::finishFetching() {
  std::lock_guard lock(cancelledLock());
  // A failed or cancelled page only frees its document; the failure was already reported, so it is
  // not finished here.
  if (error() || isCancelled()) {
    freeDocument();
    return;
  }
  const std::string path = downloadDestinationPath();
  // With replacement off, the resources are fetched but the page body is left exactly as received.
  if (urlReplacementMode_ == URLReplacementNone) {
    freeDocument();
  } else if (webContentType_ == PageContentHTML) {
    std::unique_lock parser(parserLock());
    if (!updateResourceURLs()) {
      doc_.reset();
      return;
    }
    xmlBufferPtr buffer = xmlBufferCreate();
    // The document is serialised without an XML declaration; xmlSaveClose flushes the remaining
    // output, so the result counts as saved only when both the save and the close succeed.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, nullptr, XML_SAVE_NO_DECL);
    bool saved = save && xmlSaveDoc(save, doc_->doc) >= 0;
    if (save) saved = xmlSaveClose(save) >= 0 && saved;
    std::string out = saved ? std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                          static_cast<size_t>(xmlBufferLength(buffer)))
                            : std::string();
    xmlBufferFree(buffer);
    doc_.reset();
    // The lock is released before disk I/O; the document is already freed, so no libxml2 state is
    // touched after this point.
    parser.unlock();
    if (!saved) {
      failPage(pageError(HCWebPageProcessingError, "Error: unable to write response HTML"));
      return;
    }
    if (!path.empty()) {
      if (auto written = base::files::writeAtomically(path, out); !written) {
        failPage(
            pageError(HCWebPageProcessingError, "Error: unable to write response HTML", written.error()));
        return;
      }
    } else {
      setRawResponseData(std::move(out));
    }
  } else if (webContentType_ == PageContentCSS) {
    base::ErrorPtr readError;
    auto text = readResponseText(&readError);
    // A read failure fails the page only for a saved file; a reply held in memory with no text
    // goes on as empty CSS.
    if (!text && !path.empty()) {
      failPage(
          pageError(HCWebPageProcessingError, "Error: unable to read response CSS from disk", readError));
      return;
    }
    std::string css = text.value_or("");
    for (const auto& [key, entry] : resourceList()) {
      if (css.find(key) == std::string::npos) continue;
      if (auto replacement = contentForExternalURL(key))
        css = base::stringByReplacingOccurrencesOfString(css, key, *replacement);
    }
    // The CSS is encoded back in the reply's encoding; when that encoding fails, the text is
    // written as it stands.
    std::string bytes = HCEncodeText(css, responseEncoding()).value_or(css);
    if (!path.empty()) {
      if (auto written = base::files::writeAtomically(path, bytes); !written) {
        failPage(pageError(HCWebPageProcessingError, "Error: unable to write response CSS to disk",
                           written.error()));
        return;
      }
    } else {
      setRawResponseData(std::move(bytes));
    }
  }
  if (!parentRequest_) {
    // Only the top page sets its download progress to full, contentLength of contentLength, once
    // the rewrite is done.
    HCHTTPRequest::updateProgressIndicator(downloadProgressDelegate(), contentLength(), contentLength());
  }
  HCHeaderMap headers = responseHeaders();
  // Content-Encoding is dropped so the reply does not claim a content coding for the body that is
  // now kept.
  headers.remove("Content-Encoding");
  setResponseHeaders(std::move(headers));
  if (urlReplacementMode_ != URLReplacementNone) {
    // Only a rewritten page is stored in the cache, and only after its new body is in place.
    if (auto cache = downloadCache()) cache->storeResponseForRequest(*this, secondsToCache());
  }
  finishAsPlainRequest();
}

// ---- Passing on what the resources report

void HCWebPageRequest::requestStarted(const HCHTTPRequestPtr& r) {
  // Each of these reports comes from a child and goes to the top request's listener captured in
  // listeners_; a listener already gone is skipped.
  if (auto d = listeners().delegate.lock()) d->requestStarted(r);
}
void HCWebPageRequest::requestDidReceiveResponseHeaders(const HCHTTPRequestPtr& r,
                                                        const HCHeaderMap& headers) {
  if (auto d = listeners().delegate.lock()) d->requestDidReceiveResponseHeaders(r, headers);
}
void HCWebPageRequest::requestFinished(const HCHTTPRequestPtr& r) {
  if (auto d = listeners().delegate.lock()) d->requestFinished(r);
}
void HCWebPageRequest::resourceWillRedirectToURL(const HCHTTPRequestPtr& r, const base::URL& url) {
  auto d = listeners().delegate.lock();
  if (auto* asked = dynamic_cast<HCHTTPRequestRedirectDelegate*>(d.get());
      asked && asked->answersWillRedirect()) {
    asked->requestWillRedirectToURL(r, url);
  } else {
    // If the top delegate is gone or has stopped taking redirect questions, the resource follows
    // the redirect itself rather than waiting for an answer.
    r->redirectToURL(url);  // nobody to ask any more: the resource goes on as it would have
  }
}
void HCWebPageRequest::requestFailed(const HCHTTPRequestPtr& r) {
  if (auto d = listeners().delegate.lock()) d->requestFailed(r);
}
bool HCWebPageRequest::answersAuthentication() const {
  // Children ask this page for credentials only when the top delegate can answer them.
  return HCHTTPRequestAuthenticationDelegate::answering(listeners().delegate.lock().get()) != nullptr;
}
void HCWebPageRequest::authenticationNeededForRequest(const HCHTTPRequestPtr& r) {
  auto d = listeners().delegate.lock();
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(d.get()))
    asked->authenticationNeededForRequest(r);
}
void HCWebPageRequest::proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr& r) {
  auto d = listeners().delegate.lock();
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(d.get()))
    asked->proxyAuthenticationNeededForRequest(r);
}
void HCWebPageRequest::requestDidSendBytes(const HCHTTPRequestPtr& r, long long bytes) {
  if (auto d = listeners().uploadProgress.lock()) d->requestDidSendBytes(r, bytes);
}
void HCWebPageRequest::requestDidReceiveBytes(const HCHTTPRequestPtr& r, long long bytes) {
  if (auto d = listeners().downloadProgress.lock()) d->requestDidReceiveBytes(r, bytes);
}
void HCWebPageRequest::requestIncrementUploadSizeBy(const HCHTTPRequestPtr& r, long long bytes) {
  if (auto d = listeners().uploadProgress.lock()) d->requestIncrementUploadSizeBy(r, bytes);
}
void HCWebPageRequest::requestIncrementDownloadSizeBy(const HCHTTPRequestPtr& r, long long bytes) {
  if (auto d = listeners().downloadProgress.lock()) d->requestIncrementDownloadSizeBy(r, bytes);
}
