#pragma once
// HCFormDataRequest: an HCHTTPRequest that sends an HTML-form body: named text fields, and named file
// parts taken from files or from memory, URL-encoded (the default) or as multipart form data. A
// request with no field and no file goes out without a body, as a GET. With a file part the body is
// multipart and is written to a temporary file and streamed from disk.
//
// Fields and files are added on the caller's thread before the request starts.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/value.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

class HCFormDataRequest : public HCHTTPRequest {
 public:
  enum PostFormat : int { HCMultipartFormDataPostFormat = 0, HCURLEncodedPostFormat = 1 };

  struct Field {
    std::string key;
    std::string value;
  };
  struct File {
    std::string key;
    std::string fileName;
    std::string contentType;
    // The bytes themselves, or the path of a file.
    std::variant<std::string, std::string> data;
    bool isPath() const { return data.index() == 1; }
  };

  static std::shared_ptr<HCFormDataRequest> requestWithURL(std::optional<base::URL> url);
  HCFormDataRequest(Passkey, std::optional<base::URL> url);

  // The value's text: a string as it is, a number in decimal, anything else its description.
  // Ignored when the key is absent.
  void addPostValue(const base::Value& value, const std::optional<std::string>& key);
  void setPostValue(const base::Value& value, const std::optional<std::string>& key);

  // A missing file (or a folder) fails the request at once with code 6; the part is added anyway.
  void addFile(const std::string& filePath, const std::string& key);
  void addFile(const std::string& filePath, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);
  void addData(std::string data, const std::string& key);
  void addData(std::string data, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);
  void setFile(const std::string& filePath, const std::string& key);
  void setFile(const std::string& filePath, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);
  void setData(std::string data, const std::string& key);
  void setData(std::string data, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);

  const std::optional<std::vector<Field>>& postData() const { return postData_; }
  void setPostData(std::optional<std::vector<Field>> d) { postData_ = std::move(d); }
  const std::optional<std::vector<File>>& fileData() const { return fileData_; }
  void setFileData(std::optional<std::vector<File>> d) { fileData_ = std::move(d); }
  int postFormat() const { return postFormat_; }
  void setPostFormat(int f) { postFormat_ = f; }
  HCStringEncoding stringEncoding() const { return stringEncoding_; }
  void setStringEncoding(HCStringEncoding e) { stringEncoding_ = e; }

  // Percent-escapes a name or value (a space becomes %20).
  std::string encodeURL(std::string_view text) const;

  std::shared_ptr<HCHTTPRequest> copy() const override;

 protected:
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;
  void buildPostBody() override;
  // The body is built on the request's thread, even for a request its cache could answer.
  bool answersCacheHitsWhereStarted() const override { return false; }

 private:
  void buildURLEncodedPostBody();
  void buildMultipartFormDataPostBody();
  // A text in the form's encoding (a field's value).
  void appendPostString(std::string_view text);
  // A part header's text: ASCII stays ASCII whatever the form's encoding.
  void appendPostHeaderText(std::string_view text);
  void removeFiles(const std::string& key);

  std::optional<std::vector<Field>> postData_;
  std::optional<std::vector<File>> fileData_;
  int postFormat_ = HCURLEncodedPostFormat;
  HCStringEncoding stringEncoding_ = HCUTF8StringEncoding;
};
