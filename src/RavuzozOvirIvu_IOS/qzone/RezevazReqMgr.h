#pragma once
// RezevazReqMgr: a registry of the QZone client's pending requests by sequence number, offered to
// the host app (nothing in the kit uses it). A request is the same as a stored one when its nSeq and
// nPlatform are; a new one gets a number no entry ever had (numbers only grow, from 1), so a number
// handed out never names another request later. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"

class RezevazReqMgr {
 public:
  static std::shared_ptr<RezevazReqMgr> instance();
  static void resetForTesting();

  // The request's number, storing it under a new one when it is not there yet; -1 for none.
  int64_t addReq(const std::shared_ptr<RezevazApiReq>& req) { return seqFromReq(req); }
  int64_t seqFromReq(const std::shared_ptr<RezevazApiReq>& req);
  // Removes the entry holding the same request, unless its number is 0.
  void rmReq(const std::shared_ptr<RezevazApiReq>& req);
  void rmSeq(int64_t seq) { arrReq_.erase(seq); }
  std::shared_ptr<RezevazApiReq> reqFromSeq(int64_t seq) const;
  std::shared_ptr<RezevazApiResp> respFromSeq(int64_t seq) const;
  std::optional<RezevazMessageList> rezevazMessageObjFromSeq(int64_t seq) const;
  // The request's message objects of the class (by name), or of the class a type names (1 image,
  // 2 audio; others none).
  std::optional<RezevazMessageList> rezevazMessageObjFromMessageClass(int64_t seq,
                                                                      const std::string& cls) const;
  std::optional<RezevazMessageList> rezevazMessageObjFromMessageType(int64_t seq, int64_t type) const;
  bool isContainMessageClss(int64_t seq, const std::string& cls) const;
  bool isContainMessageType(int64_t seq, int64_t type) const;

  size_t count() const { return arrReq_.size(); }

 private:
  std::map<int64_t, std::shared_ptr<RezevazApiReq>> arrReq_;
  int64_t next_ = 1;
};
