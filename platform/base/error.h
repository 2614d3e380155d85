#pragma once
// base::Error: a failure reported to a caller (domain, code, user info), as the platform reports it.

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/value.h"

namespace base {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

class Error : public Object {
 public:
  Error(std::string domain, long code, std::shared_ptr<Dictionary> userInfo = nullptr)
      : domain_(std::move(domain)), code_(code), userInfo_(userInfo ? userInfo->copy() : nullptr) {}
  // An error whose user info holds only a localized description.
  static std::shared_ptr<Error> make(std::string domain, long code, std::string description = {});

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  // Never null: an error without user info has an empty dictionary.
  const Dictionary& userInfo() const;
  std::shared_ptr<Dictionary> userInfoPtr() const { return userInfo_; }
  // The user info's localized description, or "The operation couldn’t be completed. (<domain> error
  // <code>.)".
  std::string localizedDescription() const;

  std::string className() const override { return "Error"; }
  // "Error Domain=<domain> Code=<code> \"<localized description>\" UserInfo=…"
  std::string description() const override;
  bool isEqual(const Object& other) const override;

 private:
  std::string domain_;
  long code_;
  std::shared_ptr<Dictionary> userInfo_;
};

using ErrorPtr = std::shared_ptr<Error>;

// GoogleTest prints an error as its domain, its code's name (when the domain's list is filed, see
// error_list.h) and number, and its description: NSURLErrorDomain kURLErrorCancelled (-999) "cancelled".
void PrintTo(const Error& error, std::ostream* os);
void PrintTo(const ErrorPtr& error, std::ostream* os);

}  // namespace base
