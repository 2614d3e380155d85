#pragma once
// WebviewVC: the app's web screen, given the address to show and an optional title. For now the
// screen is its title bar: "小翎导航", replaced by the title when one is set. The bar has no left
// part. Main thread only.

#include <string>

#include "src/app/base/BaseViewController.h"

class WebviewVC : public BaseViewController {
 public:
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::string& url() const { return url_; }
  // Also retitles the bar when it exists.
  void setTitle(std::string title) override;

  void onCreate() override;

 private:
  std::string url_;
};
