#pragma once
// HCS3Request: the base of the requests that speak the S3 storage interface. It signs every request
// with the caller's access key and secret key (version-2 signatures: HMAC-SHA1 over a canonical
// string, Base64) and turns the interface's XML error documents into request failures (code 2 with
// the document's message; code 1 when a reply cannot be parsed). A reply whose error code is
// "RequestTimeout" is sent again once on a new connection.
//
// The family's factories make requests without a URL: it is built from their fields (scheme, host,
// bucket, key, sub-resource) just before the request runs. The host comes from setS3Host() or,
// when none was set, the setting "s3_host" (host and optional port); no host is built in.
// Keys are the caller's: per request (setAccessKey) or process-wide (setSharedAccessKey); none is
// stored by the system. The process-wide keys and host are forgotten by a restart of the app
// (base::resetSharedInstances).
//
// Threads: like every request (configured on the caller's thread, run on the network thread or the
// caller's for startSynchronous, reported on the main thread). The reply is parsed on the request's
// thread before the end is reported. The date formatters are per thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error_list.h"
#include "platform/base/xml_parser.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/transfer/HCGuarded.h"

// The settings key of the S3 host.
inline constexpr const char* kS3HostSetting = "s3_host";

// The failures the reply of an S3 request adds to the client's own codes (same error domain).
#define HC_S3_ERRORS(X)                                                                          \
  /* The reply claimed to be XML but could not be parsed; the parser's error is the underlying   \
     error. */                                                                                   \
  X(HCS3ResponseParsingFailed, 1, "Parsing the resposnse failed")                                \
  /* The reply is an S3 error document; the description is the text of its "Message" element. */ \
  X(HCS3ErrorResponse, 2, "The storage service reported an error")
enum HCS3ErrorType : long { HC_S3_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(HCS3ErrorType, kHCS3ErrorCodes, HC_S3_ERRORS)
LW_ERROR_DOMAIN(kHCS3ErrorCodes, HCHTTPRequestErrorDomain)

class HCS3Request : public HCHTTPRequest, protected base::XMLParserDelegate {
 public:
  HCS3Request(Passkey, std::optional<base::URL> url);

  // ---- Signing ----
  std::string dateString() const { return fields_.get(&Fields::dateString); }
  void setDateString(std::string v) { fields_.set(&Fields::dateString, std::move(v)); }
  // dateString = `date` in the request date format.
  void setDate(base::Date date);
  std::string accessKey() const { return fields_.get(&Fields::accessKey); }
  void setAccessKey(std::string v) { fields_.set(&Fields::accessKey, std::move(v)); }
  std::string secretAccessKey() const { return fields_.get(&Fields::secretAccessKey); }
  void setSecretAccessKey(std::string v) { fields_.set(&Fields::secretAccessKey, std::move(v)); }
  // A canned access-control name, sent as "x-amz-acl" when set.
  std::string accessPolicy() const { return fields_.get(&Fields::accessPolicy); }
  void setAccessPolicy(std::string v) { fields_.set(&Fields::accessPolicy, std::move(v)); }
  // "http" unless set.
  std::string requestScheme() const { return fields_.get(&Fields::requestScheme); }
  void setRequestScheme(std::string v) { fields_.set(&Fields::requestScheme, std::move(v)); }

  // The "x-amz-" headers the request sends and signs (name as sent -> value).
  virtual std::map<std::string, std::string> S3Headers() const;
  // The resource the signature covers: "/" for the service.
  virtual std::string canonicalizedResource() const;
  // "<method>\n<md5>\n<type>\n<date>\n<amz headers><resource>" (see the subclasses for the type).
  virtual std::string stringToSignForHeaders(const std::string& canonicalizedAmzHeaders,
                                             const std::string& canonicalizedResource);

  std::shared_ptr<HCHTTPRequest> copy() const override;
  std::shared_ptr<HCHTTPRequest> HEADRequest() const override;

  // ---- Process-wide ----
  static std::string sharedAccessKey();
  static void setSharedAccessKey(std::string key);
  static std::string sharedSecretAccessKey();
  static void setSharedSecretAccessKey(std::string key);
  // The S3 service's host ("host" or "host:port"): the one set here, else the setting "s3_host";
  // empty when neither is there (the request then fails with code 5, no URL).
  static std::string S3Host();
  static void setS3Host(std::optional<std::string> host);

  // The key as a URL path: "/" for none; percent-escaped (UTF-8) for the characters the interface
  // reserves, "/" kept, a "/" put in front when missing.
  static std::string stringByURLEncodingForS3Path(const std::optional<std::string>& key);
  // This thread's formatters: "EEE, d MMM yyyy HH:mm:ss Z" (request dates) and
  // "yyyy-MM-dd'T'HH:mm:ss'.000Z'" (dates in replies), both UTC, locale "en_US_POSIX".
  static const base::DateFormatter& S3RequestDateFormatter();
  static const base::DateFormatter& S3ResponseDateFormatter();
  // HMAC-SHA1 of the string's UTF-8 bytes with the key's: 20 bytes.
  static std::string HMACSHA1withKey(std::string_view key, std::string_view text);

 protected:
  // Builds the URL from the fields (nothing in the base).
  virtual void buildURL() {}
  void main() override;
  void buildRequestHeaders() override;
  void requestFinished() override;
  void markAsFinished() override;
  // The URL is built, the reply parsed and retried on the request's thread.
  bool answersCacheHitsWhereStarted() const override { return false; }
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;
  // Copies this request's S3 fields into `other` (copy() and HEADRequest()).
  void copyS3FieldsTo(HCS3Request& other) const;

  // Parsing: each end reaches the most specific class first; an override that does not handle an
  // element calls the base, which pops the element stack.
  void didStartElement(const std::string& name) override;
  void didEndElement(const std::string& name) override;
  void foundCharacters(std::string_view text) override;
  const std::string& currentXMLElementContent() const { return currentXMLElementContent_; }
  const std::vector<std::string>& currentXMLElementStack() const { return currentXMLElementStack_; }
  // "yyyy-MM-dd'T'HH:mm:ss.000Z" of a reply; none for another text.
  static std::optional<base::Date> dateFromResponseString(std::string_view text);
  // Answers a URL built from `text`, or records the failure to make one (code 5 when the request runs).
  std::optional<base::URL> makeURL(const std::string& text);

 private:
  struct Fields {
    std::string dateString, accessKey, secretAccessKey, accessPolicy;
    std::string requestScheme = "http";
  };
  HCGuarded<Fields> fields_;
  std::string currentXMLElementContent_;
  std::vector<std::string> currentXMLElementStack_;
  base::XMLParser* parser_ = nullptr;  // while parsing
  base::ErrorPtr replyError_;          // an error document's failure, found while parsing
  bool retryAfterTimeout_ = false;     // the reply asked for a new try
  bool retryRefused_ = false;          // the new try could not start
  bool retrying_ = false;              // a new try is under way: the run goes on
};
