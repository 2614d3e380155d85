/*
 * Implements Error as a domain, a code and an optional user-info dictionary. Its message is the
 * localized-description entry when that entry is a string; otherwise a generic message naming the
 * domain and code is built. The PrintTo overloads write test-output text and add the code's
 * symbolic name from the error list when it has one.
 */
#include "platform/base/error.h"

#include <ostream>

#include "platform/base/error_list.h"

namespace base {

std::shared_ptr<Error> Error::make(std::string domain, long code, std::string description) {
  std::shared_ptr<Dictionary> info;
  // An empty description leaves the user info null, not an empty dictionary.
  if (!description.empty()) info = Dictionary::create({{kLocalizedDescriptionKey, description}}, false);
  return std::make_shared<Error>(std::move(domain), code, std::move(info));
}

const Dictionary& Error::userInfo() const {
  // Built once and never destroyed, so the reference stays valid even during exit.
  static const auto& empty = *new const std::shared_ptr<Dictionary>(Dictionary::createEmpty(false));
  return userInfo_ ? *userInfo_ : *empty;
}

std::string Error::localizedDescription() const {
  const Value& d = userInfo().valueForKey(kLocalizedDescriptionKey);
  if (d.isString()) return d.str();
  return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::description() const {
  std::string out =
      "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
  if (userInfo_ && userInfo_->count()) out += " UserInfo=" + userInfo_->description();
  return out;
}

bool Error::isEqual(const Object& other) const {
  auto* o = dynamic_cast<const Error*>(&other);
  // Both user-info pointers are wrapped as Values, so a null info and a present one are compared
  // by Value's equality.
  return o && o->domain_ == domain_ && o->code_ == code_ && Value(userInfo_).isEqual(Value(o->userInfo_));
}

void PrintTo(const Error& error, std::ostream* os) {
  *os << error.domain() << ' ';
  if (std::string name = errorCodeNameInDomain(error.domain(), error.code()); !name.empty())
    *os << name << ' ';
  *os << '(' << error.code() << ") \"" << error.localizedDescription() << '"';
}

void PrintTo(const ErrorPtr& error, std::ostream* os) {
  if (error)
    PrintTo(*error, os);
  else
    *os << "(nullptr)";
}

}  // namespace base
