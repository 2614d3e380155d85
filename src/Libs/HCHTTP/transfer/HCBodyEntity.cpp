#include "src/Libs/HCHTTP/transfer/HCBodyEntity.h"

#include <cerrno>

#include "platform/base/ascii.h"
#include "platform/base/files.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/net/http_date.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

namespace {

std::string trimmedField(const HCHeaderMap& headers, std::string_view name) {
  auto value = headers.get(name);
  return value ? base::trim(*value) : std::string();
}

// A field the reply names that differs from the entity's: a reply naming none says nothing else, nor
// does one the entity had none of.
bool namesAnother(const HCHeaderMap& headers, std::string_view name, const std::string& had) {
  if (had.empty()) return false;
  std::string value = trimmedField(headers, name);
  return !value.empty() && value != had;
}

// The format's name. Records of the first format kept a modification date without a later "Date"
// beside it: they are not read.
constexpr std::string_view kRecordMagic = "HCBodyEntity 2";
constexpr size_t kMaxRecord = 16 * 1024;

}  // namespace

HCBodyEntity HCBodyEntity::ofReply(const HCHeaderMap& headers) {
  HCBodyEntity entity;
  entity.coding = hchttp::detail::contentCoding(headers.get("Content-Encoding"));
  entity.entityTag = trimmedField(headers, "ETag");
  entity.lastModified = trimmedField(headers, "Last-Modified");
  // A modification date proves an entity only beside the reply's own "Date" a second or more later:
  // a file may change twice within the second it names, and without a later "Date" (none, one that
  // cannot be read, or one in the same second) nothing says that second was over. Such a date
  // validates nothing and is not kept.
  if (!entity.lastModified.empty()) {
    auto modified = net::parseHTTPDate(entity.lastModified);
    auto answered = net::parseHTTPDate(trimmedField(headers, "Date"));
    if (!modified || !answered || answered->timeIntervalSinceDate(*modified) < 1) entity.lastModified.clear();
  }
  entity.total = hchttp::detail::parseContentLength(headers.get("Content-Length"));
  return entity;
}

std::string HCBodyEntity::ifRangeValidator() const {
  if (entityTag.starts_with('"')) return entityTag;
  return lastModified;
}

bool HCBodyEntity::namedBy(const HCHeaderMap& headers) const {
  const std::string validator = ifRangeValidator();
  if (validator.empty()) return false;
  if (namesAnother(headers, "ETag", entityTag) || namesAnother(headers, "Last-Modified", lastModified))
    return false;
  // A server that ignored "If-Range" sends the rest of whatever it has now: only a reply that repeats
  // the validator asked with says that its bytes are this entity's.
  return trimmedField(headers, validator == entityTag ? "ETag" : "Last-Modified") == validator;
}

std::optional<uint64_t> HCBodyEntity::restFrom(uint64_t from, int status, const HCHeaderMap& headers) const {
  auto rest = hchttp::detail::restOfBodyLength(status, headers.get("Content-Range"),
                                               headers.get("Content-Length"), from, total);
  if (!rest || hchttp::detail::contentCoding(headers.get("Content-Encoding")) != coding || !namedBy(headers))
    return std::nullopt;
  return rest;
}

bool HCBodyEntity::wholeConfirmedBy(uint64_t size, const HCHeaderMap& headers) const {
  if (total && *total != size) return false;
  auto range = headers.get("Content-Range");
  if (!range || !base::equalsIgnoringASCIICase(base::trim(*range), "bytes */" + std::to_string(size)))
    return false;
  return namedBy(headers);
}

// ---- The record: a first line that names the format, then "NAME VALUE" lines (header values hold no
// line breaks, and a record whose value would is not written).

std::string HCBodyEntity::recordPath(const std::string& partial) {
  return partial + ".entity";
}

std::optional<HCBodyEntity> HCBodyEntity::readRecord(const std::string& partial) {
  auto bytes = base::files::readRegularFile(recordPath(partial), kMaxRecord);
  if (!bytes) return std::nullopt;
  std::string_view text = bytes->view();
  HCBodyEntity entity;
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // a record cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kRecordMagic) return std::nullopt;
      first = false;
      continue;
    }
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, space), value = line.substr(space + 1);
    if (name == "coding") {
      entity.coding = value;
    } else if (name == "etag") {
      entity.entityTag = value;
    } else if (name == "modified") {
      entity.lastModified = value;
    } else if (name == "total") {
      entity.total = hchttp::detail::parseContentLength(std::string(value));
      if (!entity.total) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (first) return std::nullopt;
  return entity;
}

base::ErrorOr<void> HCBodyEntity::writeRecord(const std::string& partial) const {
  std::string text = std::string(kRecordMagic) + "\n";
  auto add = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) text += std::string(name) + " " + value + "\n";
  };
  add("coding", coding);
  add("etag", entityTag);
  add("modified", lastModified);
  if (total) add("total", std::to_string(*total));
  for (const std::string* value : {&coding, &entityTag, &lastModified})
    if (value->find_first_of("\r\n") != std::string::npos) return net::posixError(EINVAL);
  return base::files::writeAtomically(recordPath(partial), text);
}

base::ErrorOr<void> HCBodyEntity::removeRecord(const std::string& partial) {
  return hchttp::detail::removeFile(recordPath(partial));
}
