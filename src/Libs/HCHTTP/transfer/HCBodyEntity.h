#pragma once
// HCBodyEntity: what a body is, as the reply that began it named it: its content coding, its
// validators (the entity tag, strong or weak, and the modification date) and its whole length. Bytes of
// two replies are joined only under one validator both name, the one "If-Range" carries (a strong entity
// tag, else the modification date): a body without one is started over, never continued, and a later
// reply continues it only as the same entity, a 206 from the first byte not yet had to the body's end,
// in the same coding, repeating that validator and naming no other entity tag, modification date or
// total. A server that ignores "If-Range" answers with whatever it has now; only what the reply says of
// itself tells the rest of this body from the rest of another of the same length. The data listeners'
// resume and the download file's resume ask the same questions here (resumable, namedBy, restFrom).
//
// A download that may resume keeps its record beside its partial file (NAME.entity, private
// "NAME VALUE" text lines written atomically before the file's first byte): a later request, or the same one
// after a crash, continues the file only as what the record says it holds; a file without a record
// is started over.
//
// Threads. A value; the record functions touch only the files they name. Any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/error_or.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

struct HCBodyEntity {
  // The content coding as contentCoding() gives it ("" for none).
  std::string coding;
  // The reply's "ETag" (strong, or weak "W/..."), its "Last-Modified"; empty: none named.
  std::string entityTag, lastModified;
  // The body's whole length (as it comes, coded), when the reply named it.
  std::optional<uint64_t> total;

  // The entity a whole reply (a 200) names in its head. Its modification date is kept only beside the
  // reply's own "Date" a second or more later (each in any of the HTTP date forms, net::parseHTTPDate).
  static HCBodyEntity ofReply(const HCHeaderMap& headers);
  // What "If-Range" sends to ask for the rest of this entity: the strong entity tag, else the
  // modification date; empty when it has neither (a weak tag cannot be sent there).
  std::string ifRangeValidator() const;
  // Whether the rest of this entity may be asked for at all: it names a validator "If-Range" carries.
  // Without one no reply can show that its bytes are this entity's, and the body is started over.
  bool resumable() const { return !ifRangeValidator().empty(); }
  // Whether a reply (a 206 or a 416) speaks of this entity: it repeats the validator "If-Range" carries
  // (the same strong entity tag, or the same modification date) and names no other entity tag or date.
  bool namedBy(const HCHeaderMap& headers) const;
  // The length of the rest of this entity from byte `from` that a reply (`status`, `headers`) brings,
  // when it is that rest: a 206 from `from` to the body's end, of this entity's total (or its own,
  // when this one is unknown), as long as its "Content-Length" says, in the same content coding,
  // named by this entity's validator (namedBy). None for any other reply.
  std::optional<uint64_t> restFrom(uint64_t from, int status, const HCHeaderMap& headers) const;
  // Whether a 416 (`headers`) to a request for the rest after `size` bytes confirms that these are
  // the whole entity: its "Content-Range" names `size` as the whole ("bytes */size"), the record knows
  // no other total and the reply is named by this entity's validator (namedBy). A request for the
  // rest of a file already whole asks for its last byte again instead (a 416 need not name any
  // validator, nginx's names none): this stays the rule for a 416 should a range past the end be asked.
  bool wholeConfirmedBy(uint64_t size, const HCHeaderMap& headers) const;

  // ---- The record beside a partial download file
  static std::string recordPath(const std::string& partial);
  // The record beside `partial`; none when there is none or it cannot be read (then the partial cannot
  // say what it holds).
  static std::optional<HCBodyEntity> readRecord(const std::string& partial);
  // Writes this entity as the record beside `partial`, atomically and privately.
  base::ErrorOr<void> writeRecord(const std::string& partial) const;
  // Removes the record beside `partial`, if there is one.
  static base::ErrorOr<void> removeRecord(const std::string& partial);
};
