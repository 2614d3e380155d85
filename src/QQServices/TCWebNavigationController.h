#pragma once
// TCWebNavigationController: the navigation controller of the QQ kits' windows. Its bar shows the
// image the app package names (Info.plist "rezevazSDKResource", entry "NavigationBar": a path with
// ".bundle" below the package's resource folder, else a resource name of the main bundle), or the
// kit bundle's "RavuzozOvirIvu_IOS_Bundle.bundle/rezevazSDKNavigationBar.png" when the entry is
// missing; an entry of another kind, or a file that is not there, leaves the plain bar. Rotation
// answers come from the top controller. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/navigation_controller.h"

class TCWebNavigationController : public ui::NavigationController {
 public:
  static std::shared_ptr<TCWebNavigationController> create(std::shared_ptr<ui::ViewController> root);

  void viewDidLoad() override;
  // The top controller's answers (the base's defaults with an empty stack).
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

  // The path of the bar image as the package names it; none when the entry is of another kind.
  static std::optional<std::string> navigationBarImagePath();
};
