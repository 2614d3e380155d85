/*
 * Moves the state word by compare-and-swap, so only one caller starts loading and only one
 * cancels.
 */
#include "src/RavuzozOvirIvu_IOS/services/TCAPIRequest.h"

#include "src/RavuzozOvirIvu_IOS/services/APIBase.h"

TCAPIRequest::TCAPIRequest(std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)) {}

bool TCAPIRequest::tryLoad() {
  int32_t expected = kIdle;
  // On loading or cancelled the exchange fails and the state stays as it was.
  return state_.compare_exchange_strong(expected, kLoading);
}

void TCAPIRequest::cancel() {
  int32_t current = state_.load();
  while (current == kIdle || current == kLoading) {
    // A failed weak exchange reloads current; the loop retries while the state is still idle or
    // loading.
    if (state_.compare_exchange_weak(current, kCancelled)) {
      auto facade = facade_.lock();
      if (facade && requestKey_) facade->cancelWithRequestKey(*requestKey_);
      reset();
      return;
    }
  }
}

void TCAPIRequest::reset() {
  facade_.reset();
  requestKey_.reset();
  callback_.reset();
}
