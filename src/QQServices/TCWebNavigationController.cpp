/*
 * Builds the navigation controller that holds the QQ kits' web screens, dresses its bar with an
 * image chosen by the app's define entry, and leaves rotation answers to the top controller.
 * navigationBarImagePath finds the image's path. viewDidLoad loads the image, stretches it to the
 * bar's size and installs it. It becomes the bar's background or an image view below the bar's
 * contents, depending on the system version. All of it runs on the main thread.
 */
#include "src/QQServices/TCWebNavigationController.h"

#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/image_view.h"
#include "src/QQServices/TcApiTool.h"

namespace {
constexpr const char* kDefaultBarImage = "RavuzozOvirIvu_IOS_Bundle.bundle/rezevazSDKNavigationBar.png";
}  // namespace

std::shared_ptr<TCWebNavigationController> TCWebNavigationController::create(
    std::shared_ptr<ui::ViewController> root) {
  LW_DCHECK_MAIN_THREAD();
  auto nav = std::make_shared<TCWebNavigationController>();
  // A null root leaves the stack empty, and the rotation methods then fall back to the base
  // class's answers.
  if (root) nav->setViewControllers({std::move(root)}, false);
  return nav;
}

std::optional<std::string> TCWebNavigationController::navigationBarImagePath() {
  LW_DCHECK_MAIN_THREAD();
  auto bundle = base::Bundle::mainBundle();
  const std::string folder = bundle->bundlePath();
  base::Value entry;
  if (auto define = TcApiTool::getAppDefinePath()) {
    if (auto v = define->objectForKey(std::string_view("NavigationBar"))) entry = *v;
  }
  // No "NavigationBar" entry, or no define dictionary at all, means the default image below the
  // main bundle's folder.
  if (entry.isNil()) return folder + "/" + kDefaultBarImage;
  if (!entry.isString()) return std::nullopt;
  const std::string name = entry.str();
  // A name containing ".bundle" is a path relative to the bundle folder. Any other name is looked
  // up as a main-bundle resource, and that lookup may find nothing.
  if (name.find(".bundle") != std::string::npos) return folder + "/" + name;
  return bundle->pathForResource(name, "");
}

bool TCWebNavigationController::shouldAutorotate() const {
  LW_DCHECK_MAIN_THREAD();
  auto top = topViewController();
  return top ? top->shouldAutorotate() : ui::NavigationController::shouldAutorotate();
}

unsigned TCWebNavigationController::supportedInterfaceOrientations() const {
  LW_DCHECK_MAIN_THREAD();
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations()
             : ui::NavigationController::supportedInterfaceOrientations();
}

bool TCWebNavigationController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  LW_DCHECK_MAIN_THREAD();
  auto top = topViewController();
  return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
             : ui::NavigationController::shouldAutorotateToInterfaceOrientation(orientation);
}

void TCWebNavigationController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  ui::NavigationController::viewDidLoad();
  auto bar = navigationBar();
  auto path = navigationBarImagePath();
  // A missing path or file, or an image that fails to load, leaves the plain bar with its default
  // colours.
  if (!path || !base::files::exists(*path)) return;
  auto image = ui::Image::imageWithContentsOfFile(*path);
  if (!image) return;
  const ui::Rect frame = bar->frame();
  // The size is the bar frame rounded down: a 375.5 x 44 frame stretches the image to 375 x 44.
  image = image->stretchableImage(static_cast<int>(std::floor(frame.width())),
                                  static_cast<int>(std::floor(frame.height())));
  // The bar's title and buttons in white, readable on its blue picture.
  setNavigationBarTintColor(ui::Color::whiteColor());
  setNavigationBarTitleColor(ui::Color::whiteColor());
  // From system version 5.0 the bar takes the image as its background. Before that, an image view
  // sized to the bar's bounds goes in at index 0, behind the bar's title and buttons.
  if (TcApiTool::systemVersion() >= 5.0f) {
    setNavigationBarBackgroundImage(image);
  } else {
    auto view = ui::ImageView::create(bar->bounds());
    view->setImage(image);
    bar->insertSubview(view, 0);
  }
}
