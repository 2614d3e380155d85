#include "platform/device/pasteboard.h"

#include <atomic>

namespace device {
namespace {

constexpr const char* kGeneralName = "com.apple.UIKit.pboard.general";

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Pasteboard>> named;
  std::shared_ptr<Pasteboard> general = std::make_shared<Pasteboard>(kGeneralName);
};

Registry& registry() {
  static Registry& r = *new Registry;
  return r;
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
  std::lock_guard lock(registry().mu);
  return registry().general;
}

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (name == kGeneralName) return r.general;
  auto it = r.named.find(name);
  if (it != r.named.end()) return it->second;
  if (!create) return nullptr;
  auto board = std::make_shared<Pasteboard>(name);
  r.named.emplace(name, board);
  return board;
}

std::shared_ptr<Pasteboard> Pasteboard::unique() {
  static std::atomic<uint64_t> counter{0};
  return withName("pasteboard-" + std::to_string(++counter), true);
}

void Pasteboard::remove(const std::string& name) {
  std::lock_guard lock(registry().mu);
  registry().named.erase(name);
}

void Pasteboard::resetAll() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.named.clear();
  r.general = std::make_shared<Pasteboard>(kGeneralName);
}

bool Pasteboard::isPersistent() const {
  std::lock_guard lock(mu_);
  return persistent_;
}

void Pasteboard::setPersistent(bool persistent) {
  std::lock_guard lock(mu_);
  persistent_ = persistent;
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(mu_);
  return changeCount_;
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

void Pasteboard::setItems(std::vector<Item> items) {
  std::lock_guard lock(mu_);
  items_ = std::move(items);
  ++changeCount_;
}

base::Value Pasteboard::valueForType(const std::string& type) const {
  std::lock_guard lock(mu_);
  if (items_.empty()) return {};
  auto it = items_.front().find(type);
  return it == items_.front().end() ? base::Value() : it->second;
}

void Pasteboard::setValue(const base::Value& value, const std::string& type) {
  std::lock_guard lock(mu_);
  items_.clear();
  if (!value.isNil()) items_.push_back(Item{{type, value}});
  ++changeCount_;
}

std::optional<base::Data> Pasteboard::dataForType(const std::string& type) const {
  base::Value v = valueForType(type);
  if (v.isData()) return v.data();
  if (v.isString()) return base::Data(v.str());
  return std::nullopt;
}

std::optional<std::string> Pasteboard::string() const {
  base::Value v = valueForType(kPasteboardTypeText);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> types;
  if (!items_.empty())
    for (const auto& [type, value] : items_.front()) types.push_back(type);
  return types;
}

}  // namespace device
