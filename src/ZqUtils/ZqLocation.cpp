/*
 * Sends a coordinate to the shared geocoder and logs what the answer holds, while the caller gets
 * the empty text at once, whatever the geocoder does later.
 */
#include "src/ZqUtils/ZqLocation.h"

#include "platform/base/log.h"
#include "platform/base/shared_instance.h"

namespace {

// The process's geocoder; a restart of the app forgets it.
constinit base::SharedInstance<ZqLocation::Geocoder> gGeocoder;

base::Value text(const std::optional<std::string>& s) {
  return s ? base::Value(*s) : base::Value();
}

// Only the first place is logged. An error is logged only when no place came back, so an answer
// with both places and an error logs just the places.
void report(const std::vector<ZqPlacemark>& places, const base::ErrorPtr& error) {
  using base::LogLevel;
  if (!places.empty()) {
    const ZqPlacemark& place = places.front();
    base::logf(LogLevel::Info, "111111111city = %@", text(place.name));
    // The locality falls back to the administrative area when it is absent.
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
  if (auto geocoder = gGeocoder.peek())
    (*geocoder)(location, report);
  else
    report({}, nullptr);
  return "";
}

void ZqLocation::setGeocoder(Geocoder geocoder) {
  // An empty geocoder clears the shared one, so later lookups log that no results were returned.
  gGeocoder.set(geocoder ? std::make_shared<Geocoder>(std::move(geocoder)) : nullptr);
}
