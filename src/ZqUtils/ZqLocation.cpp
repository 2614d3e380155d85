#include "src/ZqUtils/ZqLocation.h"

#include <mutex>

#include "platform/base/log.h"

namespace {

std::mutex& geocoderMutex() {
  static std::mutex m;
  return m;
}

ZqLocation::Geocoder& geocoderSlot() {
  static ZqLocation::Geocoder geocoder;
  return geocoder;
}

base::Value text(const std::optional<std::string>& s) {
  return s ? base::Value(*s) : base::Value();
}

void report(const std::vector<ZqPlacemark>& places, const base::ErrorPtr& error) {
  using base::LogLevel;
  if (!places.empty()) {
    const ZqPlacemark& place = places.front();
    base::logf(LogLevel::Info, "111111111city = %@", text(place.name));
    base::logf(LogLevel::Info, "city = %@", text(place.locality ? place.locality : place.administrativeArea));
    base::logf(LogLevel::Info, "city = %@", text(place.subLocality));
    base::logf(LogLevel::Info, "city = %@", text(place.subThoroughfare));
    base::logf(LogLevel::Info, "city = %@", text(place.thoroughfare));
  } else if (error) {
    base::logf(LogLevel::Info, "An error occurred = %@", error);
  } else {
    base::log(LogLevel::Info, "No results were returned.");
  }
}

}  // namespace

std::string ZqLocation::addressWithLocation(ZqCoordinate location) {
  Geocoder geocoder;
  {
    std::lock_guard<std::mutex> lock(geocoderMutex());
    geocoder = geocoderSlot();
  }
  if (geocoder)
    geocoder(location, report);
  else
    report({}, nullptr);
  return "";
}

void ZqLocation::setGeocoder(Geocoder geocoder) {
  std::lock_guard<std::mutex> lock(geocoderMutex());
  geocoderSlot() = std::move(geocoder);
}
