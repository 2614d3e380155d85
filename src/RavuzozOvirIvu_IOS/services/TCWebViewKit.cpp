/*
 * Records the pages it is asked to show: open() appends the URL and title to one static list
 * shared by every instance, shows nothing and returns false, and tests read and clear that list.
 */
#include "src/RavuzozOvirIvu_IOS/services/TCWebViewKit.h"

#include "platform/base/sequence_checker.h"

namespace {
std::vector<TCWebViewKit::Opened>& pages() {
  static std::vector<TCWebViewKit::Opened> opened;
  return opened;
}
}  // namespace

TCWebViewKit::TCWebViewKit(std::string url, std::string webTitle)
    : url_(std::move(url)), title_(std::move(webTitle)) {}

bool TCWebViewKit::open() {
  LW_DCHECK_MAIN_THREAD();
  pages().push_back({url_, title_});
  return false;
}

const std::vector<TCWebViewKit::Opened>& TCWebViewKit::openedPages() {
  return pages();
}

void TCWebViewKit::resetForTesting() {
  pages().clear();
}
