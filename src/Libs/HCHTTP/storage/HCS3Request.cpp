/*
 * Implements the shared S3 request: process-wide keys and host behind one mutex, path and date
 * helpers, signing and reply parsing. A run builds the URL in main() when a factory left it empty.
 * buildRequestHeaders() then fills missing keys from the shared ones, stamps the Date, collects
 * and sorts the "x-amz-" headers from S3Headers(), and signs the string from
 * stringToSignForHeaders() and canonicalizedResource(). An XML reply is fed through the
 * didStartElement, foundCharacters and didEndElement chain. An error document becomes the failure,
 * and a "RequestTimeout" code may start one new try, whose hand-off markAsFinished() swallows.
 */
#include "src/Libs/HCHTTP/storage/HCS3Request.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"

namespace {

// The process-wide keys and host; a restart of the app forgets them.
struct SharedS3 {
  // Guards all three fields; each accessor below takes it.
  std::mutex mu;
  std::string accessKey, secretAccessKey;
  std::optional<std::string> host;
};
constinit base::SharedInstance<SharedS3> gShared;

// Characters a key keeps escaped in the path, besides those no URL may hold (space, '"', ...).
constexpr const char* kS3PathCharactersToEscape = ":?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

}  // namespace

HCS3Request::HCS3Request(Passkey key, std::optional<base::URL> url) : HCHTTPRequest(key, std::move(url)) {
  setPersistentConnectionTimeoutSeconds(20.0);
}

// ---- Process-wide

std::string HCS3Request::sharedAccessKey() {
  auto s = gShared.get();
  std::lock_guard lock(s->mu);
  return s->accessKey;
}

void HCS3Request::setSharedAccessKey(std::string key) {
  auto s = gShared.get();
  std::lock_guard lock(s->mu);
  s->accessKey = std::move(key);
}

std::string HCS3Request::sharedSecretAccessKey() {
  auto s = gShared.get();
  std::lock_guard lock(s->mu);
  return s->secretAccessKey;
}

void HCS3Request::setSharedSecretAccessKey(std::string key) {
  auto s = gShared.get();
  std::lock_guard lock(s->mu);
  s->secretAccessKey = std::move(key);
}

std::string HCS3Request::S3Host() {
  {
    auto s = gShared.get();
    std::lock_guard lock(s->mu);
    if (s->host) return *s->host;
  }
  return base::Settings::shared()->string(kS3HostSetting).value_or("");
}

void HCS3Request::setS3Host(std::optional<std::string> host) {
  auto s = gShared.get();
  std::lock_guard lock(s->mu);
  s->host = std::move(host);
}

// ---- Helpers

std::string HCS3Request::stringByURLEncodingForS3Path(const std::optional<std::string>& key) {
  // No key means "/", the bucket root.
  if (!key) return "/";
  std::string path = base::percentEscape(*key, nullptr, kS3PathCharactersToEscape);
  // "a/b" becomes "/a/b", "" becomes "/", and "/a" is kept as is.
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  return path;
}

const base::DateFormatter& HCS3Request::S3RequestDateFormatter() {
  // thread_local gives each thread its own formatter, so none is shared between threads.
  thread_local base::DateFormatter formatter("EEE, d MMM yyyy HH:mm:ss Z", base::TimeZone::utc());
  return formatter;
}

const base::DateFormatter& HCS3Request::S3ResponseDateFormatter() {
  thread_local base::DateFormatter formatter("yyyy-MM-dd'T'HH:mm:ss'.000Z'", base::TimeZone::utc());
  return formatter;
}

std::optional<base::Date> HCS3Request::dateFromResponseString(std::string_view text) {
  return S3ResponseDateFormatter().dateFromString(text);
}

std::string HCS3Request::HMACSHA1withKey(std::string_view key, std::string_view text) {
  return security::hmacSha1(key, text);
}

void HCS3Request::setDate(base::Date date) {
  setDateString(S3RequestDateFormatter().stringFromDate(date));
}

std::optional<base::URL> HCS3Request::makeURL(const std::string& text) {
  auto u = base::URL::parse(text);
  // The failure is recorded without a report; the request fails with it when it runs.
  if (!u) setErrorWithoutReport(hchttp::unableToCreateRequestError());
  return u;
}

// ---- Copies

std::shared_ptr<HCHTTPRequest> HCS3Request::requestOfSameClass(std::optional<base::URL> url) const {
  return std::make_shared<HCS3Request>(Passkey{}, std::move(url));
}

void HCS3Request::copyS3FieldsTo(HCS3Request& other) const {
  // Takes a copy of this request's fields, then writes the four values in one step under the other
  // request's guard.
  Fields mine = fields_.get();
  other.fields_.with([&](Fields& f) {
    f.accessKey = mine.accessKey;
    // The date string is not copied, so the copy stamps a fresh date when it is signed.
    f.secretAccessKey = mine.secretAccessKey;
    f.requestScheme = mine.requestScheme;
    f.accessPolicy = mine.accessPolicy;
  });
}

std::shared_ptr<HCHTTPRequest> HCS3Request::copy() const {
  auto r = HCHTTPRequest::copy();
  copyS3FieldsTo(static_cast<HCS3Request&>(*r));
  return r;
}

std::shared_ptr<HCHTTPRequest> HCS3Request::HEADRequest() const {
  auto r = HCHTTPRequest::HEADRequest();
  auto& s3 = static_cast<HCS3Request&>(*r);
  Fields mine = fields_.get();
  // Only the keys are carried over; the scheme and access policy of the HEAD request stay at their
  // defaults.
  s3.setAccessKey(mine.accessKey);
  s3.setSecretAccessKey(mine.secretAccessKey);
  return r;
}

// ---- Building and signing

std::map<std::string, std::string> HCS3Request::S3Headers() const {
  std::map<std::string, std::string> headers;
  // An empty policy sends no "x-amz-acl" header.
  if (std::string policy = accessPolicy(); !policy.empty()) headers["x-amz-acl"] = policy;
  return headers;
}

std::string HCS3Request::canonicalizedResource() const {
  return "/";
}

std::string HCS3Request::stringToSignForHeaders(const std::string& canonicalizedAmzHeaders,
                                                const std::string& canonicalizedResource) {
  // The MD5 and content-type lines are empty. A service listing with no amz headers signs
  // "GET\n\n\n<date>\n/".
  return base::format("%@\n\n\n%@\n%@%@", requestMethod(), dateString(), canonicalizedAmzHeaders,
                      canonicalizedResource);
}

void HCS3Request::main() {
  // Either main() or buildRequestHeaders() builds the URL when a factory left it empty; the url()
  // check keeps a URL that is already set.
  std::lock_guard lock(cancelledLock());
  if (!url()) buildURL();
  HCHTTPRequest::main();
}

void HCS3Request::buildRequestHeaders() {
  std::lock_guard lock(cancelledLock());
  if (!url()) buildURL();
  HCHTTPRequest::buildRequestHeaders();

  fields_.with([](Fields& f) {
    // Per-request keys win. Empty ones take the process-wide values at signing time, so shared
    // keys set after the request was configured still apply.
    if (f.accessKey.empty()) f.accessKey = sharedAccessKey();
    if (f.secretAccessKey.empty()) f.secretAccessKey = sharedSecretAccessKey();
  });
  // A date string set by the caller is kept. The Date header must carry exactly the string that is
  // signed.
  if (dateString().empty()) setDate(base::Date::now());
  addRequestHeader("Date", dateString());

  // The amz headers are signed in the order of their lower-cased names.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> amz;
  // Keeps the lower-cased name for sorting and signing and the original name for the header sent.
  for (const auto& [name, value] : S3Headers()) amz.push_back({base::lowercaseString(name), {name, value}});
  // The map is ordered by the original names, so the order must be redone when case differs:
  // "X-Amz-Meta" sorts before "x-amz-acl" in the map but after it lower-cased. Stable sorting
  // keeps map order for names that differ only in case.
  std::stable_sort(amz.begin(), amz.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string canonicalizedAmzHeaders;
  for (const auto& [lower, header] : amz) {
    // Each header adds "name:value\n", for example "x-amz-acl:public-read\n".
    canonicalizedAmzHeaders = base::format("%@%@:%@\n", canonicalizedAmzHeaders, lower, header.second);
    addRequestHeader(header.first, header.second);
  }
  std::string toSign = stringToSignForHeaders(canonicalizedAmzHeaders, canonicalizedResource());
  // The raw HMAC bytes are Base64-encoded and sent as "AWS <access key>:<signature>".
  std::string signature = base::base64Encode(HMACSHA1withKey(secretAccessKey(), toSign));
  addRequestHeader("Authorization", base::format("AWS %@:%@", accessKey(), signature));
}

// ---- Reading the reply

void HCS3Request::requestFinished() {
  HCHeaderMap headers = responseHeaders();
  // The body as sent before compression (the reply may come gzipped).
  std::string body = responseData().value_or("");
  auto type = headers.get("Content-Type");
  // Only a non-empty body with a Content-Type of exactly "application/xml" is parsed; any other
  // reply finishes as a plain request.
  if (type && *type == "application/xml" && !body.empty()) {
    auto parse = [&] {
      // The element stack and text are cleared on each pass, because the body may be parsed twice.
      currentXMLElementStack_.clear();
      currentXMLElementContent_.clear();
      base::XMLParser parser(body, *this);
      // parser_ lets didEndElement() abort the parse part way through the document.
      parser_ = &parser;
      parser.parse();
      parser_ = nullptr;
      return parser.parserError();
    };
    // Both flags are reset for each reply, since a request may get more than one reply.
    replyError_ = nullptr;
    retryAfterTimeout_ = false;
    base::ErrorPtr parseError = parse();
    if (retryAfterTimeout_) {
      // The service says it did not act on the request: it may go out again whatever its method.
      if (goOutAgainOnNewConnection(HCRepeatRule::Cause::ServerAsked)) {
        // The run goes on with the new try: this end is not the request's.
        retrying_ = true;
        // The hand-off to the new try sets retrying_, so markAsFinished() skips this end.
        return;
      }
      // No new try is left: the error document's message ends the request.
      retryAfterTimeout_ = false;
      // retryRefused_ stops didEndElement() from asking for another try, so the second pass reads
      // through to the "Message".
      retryRefused_ = true;
      // The first pass stopped at "Code", which may have come before "Message", so the document is
      // parsed again from the start.
      parseError = parse();
    }
    if (replyError_) {
      // An error document's message is preferred over a parser error.
      failWithError(replyError_);
    } else if (parseError) {
      failWithError(
          hchttp::makeError(HCS3ResponseParsingFailed, errorCodeText(HCS3ResponseParsingFailed), parseError));
    }
  }
  // The base's finish runs only when no failure was recorded here.
  if (!error()) HCHTTPRequest::requestFinished();
}

void HCS3Request::markAsFinished() {
  // The end of the handed-off try does not mark the request finished. Clearing the flag lets the
  // new try's end mark it.
  if (retrying_) {
    retrying_ = false;
    return;
  }
  HCHTTPRequest::markAsFinished();
}

void HCS3Request::didStartElement(const std::string& name) {
  // The text is cleared at each start, so at an end it holds only the characters read since the
  // last element began.
  currentXMLElementContent_.clear();
  currentXMLElementStack_.push_back(name);
}

void HCS3Request::foundCharacters(std::string_view text) {
  currentXMLElementContent_.append(text);
}

void HCS3Request::didEndElement(const std::string& name) {
  if (name == "Message") {
    // Only the first "Message" of a reply is kept.
    if (!replyError_) replyError_ = hchttp::makeError(HCS3ErrorResponse, currentXMLElementContent_);
  } else if (name == "Code" && currentXMLElementContent_ == "RequestTimeout" && !retryRefused_ &&
             retryCount() == 0) {
    // Set only for "RequestTimeout" when no retry was refused and retryCount() is 0, so at most
    // one new try comes from it.
    retryAfterTimeout_ = true;
    // The rest of the document is skipped; replyError_ stays unset unless "Message" came before
    // "Code".
    if (parser_) parser_->abortParsing();
  }
  // The check guards against an unbalanced end popping an empty stack.
  if (!currentXMLElementStack_.empty()) currentXMLElementStack_.pop_back();
}
