/*
 * Maps sequence numbers to pending requests in arrReq_, handing out numbers from next_, which only
 * counts up. seqFromReq both looks up and registers: a request equal to a stored one returns that
 * entry's number, otherwise it is stored under a new one. Every lookup starts from reqFromSeq and
 * reads or filters that request's message list. Types 1 and 2 are mapped to fixed class names
 * first.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazReqMgr.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"

namespace {

constinit base::SharedInstance<RezevazReqMgr> gShared;

bool same(const RezevazApiReq& a, const RezevazApiReq& b) {
  // Identity is by nSeq and nPlatform only, so two distinct objects with equal values share one
  // entry.
  return a.nSeq() == b.nSeq() && a.nPlatform() == b.nPlatform();
}

std::optional<std::string> classOfType(int64_t type) {
  if (type == 1) return "RezevazImageMessageObjV1";
  if (type == 2) return "RezevazAudioMessageObjV1";
  return std::nullopt;
}

// Whether the object is of the class or one of its kinds.
bool isKindOf(const RezevazBaseMessageObj& m, const std::string& cls) {
  // classHierarchy lists the object's class and its ancestors, so asking for a base class also
  // matches its subclasses.
  for (const auto& name : m.classHierarchy()) {
    if (name == cls) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<RezevazReqMgr> RezevazReqMgr::instance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get();
}

void RezevazReqMgr::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

int64_t RezevazReqMgr::seqFromReq(const std::shared_ptr<RezevazApiReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return -1;
  // Linear scan in ascending number order; the first equal request wins and nothing new is stored.
  for (const auto& [seq, stored] : arrReq_) {
    if (stored && same(*stored, *req)) return seq;
  }
  // The first request gets 1. After removing it, the next new request gets 2, not 1 again.
  const int64_t seq = next_++;
  arrReq_[seq] = req;
  return seq;
}

void RezevazReqMgr::rmReq(const std::shared_ptr<RezevazApiReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  if (!req) return;
  for (auto it = arrReq_.begin(); it != arrReq_.end(); ++it) {
    // Entries under 0 are skipped. seqFromReq never stores one there, since next_ starts at 1;
    // only an entry outside that path could sit at 0.
    if (it->first != 0 && it->second && same(*it->second, *req)) {
      arrReq_.erase(it);
      return;
    }
  }
}

std::shared_ptr<RezevazApiReq> RezevazReqMgr::reqFromSeq(int64_t seq) const {
  LW_DCHECK_MAIN_THREAD();
  auto it = arrReq_.find(seq);
  return it == arrReq_.end() ? nullptr : it->second;
}

std::shared_ptr<RezevazApiResp> RezevazReqMgr::respFromSeq(int64_t seq) const {
  LW_DCHECK_MAIN_THREAD();
  auto req = reqFromSeq(seq);
  return req ? RezevazApiResp::respFromReq(req) : nullptr;
}

std::optional<RezevazMessageList> RezevazReqMgr::rezevazMessageObjFromSeq(int64_t seq) const {
  LW_DCHECK_MAIN_THREAD();
  auto req = reqFromSeq(seq);
  return req ? req->arrMessage : std::nullopt;
}

std::optional<RezevazMessageList> RezevazReqMgr::rezevazMessageObjFromMessageClass(
    int64_t seq, const std::string& cls) const {
  LW_DCHECK_MAIN_THREAD();
  auto req = reqFromSeq(seq);
  if (!req) return std::nullopt;
  RezevazMessageList found;
  // A request with no list gives an empty result rather than none; none means the number is
  // unknown.
  for (const auto& m : req->arrMessage.value_or(RezevazMessageList{})) {
    if (m && isKindOf(*m, cls)) found.push_back(m);
  }
  return found;
}

std::optional<RezevazMessageList> RezevazReqMgr::rezevazMessageObjFromMessageType(int64_t seq,
                                                                                  int64_t type) const {
  LW_DCHECK_MAIN_THREAD();
  auto cls = classOfType(type);
  if (!cls) return std::nullopt;
  return rezevazMessageObjFromMessageClass(seq, *cls);
}

bool RezevazReqMgr::isContainMessageClss(int64_t seq, const std::string& cls) const {
  LW_DCHECK_MAIN_THREAD();
  auto found = rezevazMessageObjFromMessageClass(seq, cls);
  // Unknown numbers and empty matches both give false.
  return found && !found->empty();
}

bool RezevazReqMgr::isContainMessageType(int64_t seq, int64_t type) const {
  LW_DCHECK_MAIN_THREAD();
  auto cls = classOfType(type);
  return cls && isContainMessageClss(seq, *cls);
}
