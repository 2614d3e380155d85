/*
 * Builds a form request's body from the fields and file parts that the add and set methods
 * collect. buildPostBody runs once and picks URL-encoded or multipart output, using multipart
 * whenever there are files. It adds a Content-Type header naming the charset, then hands over to
 * the base class. Text is written in the form's string encoding where possible, while the
 * multipart frame stays ASCII. copy carries the fields, files, format and encoding along with the
 * base settings.
 */
#include "src/Libs/HCHTTP/request/HCFormDataRequest.h"

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/net/http_message.h"
#include "platform/security/uuid.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

namespace {
std::string valueText(const base::Value& v) {
  if (v.isString()) return v.str();
  // A value that is not a string is sent as its description text.
  return v.description();
}

// A header value given by the caller: line breaks would start header lines of their own.
std::string singleLine(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string fileNameOf(const std::string& path) {
  return base::files::lastPathComponent(path);
}

// Whether an encoding writes ASCII text as the same bytes (the UTF-16 and UTF-32 forms do not).
bool keepsASCII(HCStringEncoding encoding) {
  switch (encoding) {
    case HCUnicodeStringEncoding:
    case HCUTF16BigEndianStringEncoding:
    case HCUTF16LittleEndianStringEncoding:
    case HCUTF32StringEncoding:
    case HCUTF32BigEndianStringEncoding:
    case HCUTF32LittleEndianStringEncoding:
      return false;
    default:
      return true;
  }
}
}  // namespace

std::shared_ptr<HCFormDataRequest> HCFormDataRequest::requestWithURL(std::optional<base::URL> url) {
  return std::make_shared<HCFormDataRequest>(Passkey{}, std::move(url));
}

HCFormDataRequest::HCFormDataRequest(Passkey key, std::optional<base::URL> url)
    : HCHTTPRequest(key, std::move(url)) {}

void HCFormDataRequest::addPostValue(const base::Value& value, const std::optional<std::string>& key) {
  // A field with no key is dropped without any error.
  if (!key) return;
  if (!postData_) postData_.emplace();
  postData_->push_back(Field{*key, valueText(value)});
}

void HCFormDataRequest::setPostValue(const base::Value& value, const std::optional<std::string>& key) {
  // Every field with that key is removed, then one is added, so the key ends up with a single
  // value at the end of the list.
  if (postData_ && key) std::erase_if(*postData_, [&](const Field& f) { return f.key == *key; });
  addPostValue(value, key);
}

void HCFormDataRequest::addFile(const std::string& filePath, const std::string& key) {
  addFile(filePath, std::nullopt, std::nullopt, key);
}

void HCFormDataRequest::addFile(const std::string& filePath, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  // A missing file or a directory records an error, but the part is still added below with that
  // path.
  if (!base::files::exists(filePath) || base::files::isDirectory(filePath)) {
    setErrorWithoutReport(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                            base::format("No file exists at %@", filePath)));
  }
  std::optional<std::string> type = contentType;
  // With no type given, the type is taken from the file; if that yields none,
  // application/octet-stream is used.
  if (!type) type = mimeTypeForFileAtPath(filePath);
  if (!fileData_) fileData_.emplace();
  File f{key, fileName.value_or(fileNameOf(filePath)), type.value_or("application/octet-stream"), {}};
  // Alternative 1 of the variant holds a path that is read when the body is built; alternative 0
  // holds bytes already in memory.
  f.data.emplace<1>(filePath);
  fileData_->push_back(std::move(f));
}

void HCFormDataRequest::addData(std::string data, const std::string& key) {
  // Data added through the short form is named "file"; the long form with no file name sends an
  // empty name.
  addData(std::move(data), std::string("file"), std::nullopt, key);
}

void HCFormDataRequest::addData(std::string data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  if (!fileData_) fileData_.emplace();
  File f{key, fileName.value_or(std::string()), contentType.value_or("application/octet-stream"), {}};
  f.data.emplace<0>(std::move(data));
  fileData_->push_back(std::move(f));
}

void HCFormDataRequest::removeFiles(const std::string& key) {
  // Only file parts are removed; fields with the same key stay.
  if (fileData_) std::erase_if(*fileData_, [&](const File& f) { return f.key == key; });
}

void HCFormDataRequest::setFile(const std::string& filePath, const std::string& key) {
  removeFiles(key);
  addFile(filePath, key);
}
void HCFormDataRequest::setFile(const std::string& filePath, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  removeFiles(key);
  addFile(filePath, fileName, contentType, key);
}
void HCFormDataRequest::setData(std::string data, const std::string& key) {
  removeFiles(key);
  addData(std::move(data), key);
}
void HCFormDataRequest::setData(std::string data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  removeFiles(key);
  addData(std::move(data), fileName, contentType, key);
}

// ---- Bodies

void HCFormDataRequest::buildPostBody() {
  // A second call returns at once, without running the base class's build again either.
  if (haveBuiltPostBody_) return;
  bool hasFields = postData_ && !postData_->empty();
  bool hasFiles = fileData_ && !fileData_->empty();
  if (hasFields || hasFiles) {
    // When there are file parts, the body is streamed from disk instead of being held in memory.
    if (hasFiles) setShouldStreamPostDataFromDisk(true);
    if (postFormat_ == HCURLEncodedPostFormat) {
      buildURLEncodedPostBody();
    } else {
      buildMultipartFormDataPostBody();
    }
  }
  // With no fields and no files, nothing is written here and no Content-Type is added, but the
  // base class still builds.
  HCHTTPRequest::buildPostBody();
}

std::string HCFormDataRequest::encodeURL(std::string_view text) const {
  // Names and values travel inside a query: everything with a meaning there is escaped too.
  // The bytes escaped are the text's in the form's encoding.
  std::string bytes(text);
  if (stringEncoding_ != HCUTF8StringEncoding) {
    // Text the encoding cannot represent is escaped from its UTF-8 bytes instead.
    if (auto encoded = HCEncodeText(text, stringEncoding_)) bytes = std::move(*encoded);
  }
  // The escaped set covers query delimiters, so a space, "&" or "=" inside a name or value is not
  // read as a separator.
  return base::percentEscape(bytes, nullptr, ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`");
}

void HCFormDataRequest::appendPostString(std::string_view text) {
  // Texts are held as UTF-8 and written in the form's encoding; one a character has no form in is
  // written as UTF-8 rather than lost.
  if (stringEncoding_ != HCUTF8StringEncoding) {
    if (auto encoded = HCEncodeText(text, stringEncoding_)) {
      appendPostData(*encoded);
      return;
    }
  }
  appendPostData(text);
}

void HCFormDataRequest::appendPostHeaderText(std::string_view text) {
  // The body's frame (boundary lines, part headers) is ASCII for any parser to find: names in it are
  // written in the form's encoding where that keeps ASCII as it is, else as UTF-8.
  if (keepsASCII(stringEncoding_)) {
    appendPostString(text);
  } else {
    // For UTF-16 and UTF-32 the frame is written as UTF-8, so its ASCII stays one byte per
    // character that a parser can match.
    appendPostData(text);
  }
}

void HCFormDataRequest::buildURLEncodedPostBody() {
  // Files cannot be URL-encoded, so the format switches to multipart for good and the multipart
  // body is built instead.
  if (fileData_ && !fileData_->empty()) {
    postFormat_ = HCMultipartFormDataPostFormat;
    buildMultipartFormDataPostBody();
    return;
  }
  addRequestHeader("Content-Type", base::format("application/x-www-form-urlencoded; charset=%@",
                                                HCIANACharsetName(stringEncoding_)));
  // The names and values are escaped from their bytes in the form's encoding: what goes out is ASCII
  // already, written once as it is.
  const auto& fields = *postData_;
  // For example, fields a=1 and b=2 give "a=1&b=2": an "&" goes only between pairs.
  for (size_t i = 0; i < fields.size(); ++i) {
    appendPostData(base::format("%@=%@%@", encodeURL(fields[i].key), encodeURL(fields[i].value),
                                i + 1 < fields.size() ? "&" : ""));
  }
}

void HCFormDataRequest::buildMultipartFormDataPostBody() {
  // A fresh UUID for each build makes it unlikely that the boundary appears inside any part's
  // content.
  std::string boundary = base::format("0xKhTmLbOuNdArY-%@", security::newUuidString());
  addRequestHeader("Content-Type", base::format("multipart/form-data; charset=%@; boundary=%@",
                                                HCIANACharsetName(stringEncoding_), boundary));
  // The boundary lines and part headers are the frame (appendPostHeaderText); only the fields' values
  // are text in the form's encoding.
  appendPostData(base::format("--%@\r\n", boundary));
  // The separator ends a part's content with CRLF before the next boundary line, so part contents
  // need no trailing newline of their own.
  std::string separator = base::format("\r\n--%@\r\n", boundary);
  // Empty lists are used when nothing was added, so the loops below run zero times.
  static const auto& kNoFields = *new const std::vector<Field>();
  static const auto& kNoFiles = *new const std::vector<File>();
  const auto& fields = postData_ ? *postData_ : kNoFields;
  const auto& files = fileData_ ? *fileData_ : kNoFiles;
  for (size_t i = 0; i < fields.size(); ++i) {
    appendPostHeaderText(base::format("Content-Disposition: form-data; name=\"%@\"\r\n\r\n",
                                      net::quotedHeaderParameter(fields[i].key)));
    appendPostString(fields[i].value);
    // A separator follows every part except the last part of the whole body, where the closing
    // boundary takes its place.
    if (i + 1 < fields.size() || !files.empty()) appendPostData(separator);
  }
  for (size_t j = 0; j < files.size(); ++j) {
    const File& f = files[j];
    appendPostHeaderText(base::format("Content-Disposition: form-data; name=\"%@\"; filename=\"%@\"\r\n",
                                      net::quotedHeaderParameter(f.key),
                                      net::quotedHeaderParameter(f.fileName)));
    // The content type passes through singleLine so a caller's value cannot add header lines; the
    // key and file name are quoted as header parameters above.
    appendPostHeaderText(base::format("Content-Type: %@\r\n\r\n", singleLine(f.contentType)));
    if (f.isPath()) {
      // A path part is appended from its file at the time the body is built.
      appendPostDataFromFile(std::get<1>(f.data));
    } else {
      appendPostData(std::get<0>(f.data));
    }
    if (j + 1 < files.size()) appendPostData(separator);
  }
  // With one field a=1, no files and boundary B, the body is "--B\r\nContent-Disposition:
  // form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n".
  appendPostData(base::format("\r\n--%@--\r\n", boundary));
}

std::shared_ptr<HCHTTPRequest> HCFormDataRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return requestWithURL(std::move(url));
}

std::shared_ptr<HCHTTPRequest> HCFormDataRequest::copy() const {
  auto r = requestWithURL(url());
  copySettingsTo(*r);
  // The optional lists are copied by value, so later additions to either request do not show up in
  // the other.
  r->postData_ = postData_;
  r->fileData_ = fileData_;
  r->postFormat_ = postFormat_;
  r->stringEncoding_ = stringEncoding_;
  r->setRequestMethod(requestMethod());
  return r;
}
