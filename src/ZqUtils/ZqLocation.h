#pragma once
// ZqLocation: reverse geocoding of a position, for the log only. addressWithLocation() starts a
// lookup and answers the empty text at once; when the answer comes, the first place's name,
// locality (or administrative area), sub-locality, street number and street are logged. The
// delegate is kept (not owned) but never called.
//
// The lookup goes through the process's geocoder (setGeocoder; a restart of the app,
// base::resetSharedInstances, forgets it); without one there is no answer
// and "No results were returned." is logged. The geocoder may answer on any thread. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"

// A protocol without operations.
class ZqLocationDelegate {
 public:
  virtual ~ZqLocationDelegate() = default;
};

struct ZqCoordinate {
  double latitude = 0;
  double longitude = 0;
};

struct ZqPlacemark {
  std::optional<std::string> name, locality, administrativeArea, subLocality, subThoroughfare, thoroughfare;
};

class ZqLocation {
 public:
  using Answer = std::function<void(const std::vector<ZqPlacemark>& places, const base::ErrorPtr& error)>;
  using Geocoder = std::function<void(ZqCoordinate coordinate, Answer answer)>;

  // The arguments are not kept.
  ZqLocation() = default;
  explicit ZqLocation(ZqCoordinate) {}
  ZqLocation(double, double) {}

  std::weak_ptr<ZqLocationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<ZqLocationDelegate> delegate) { delegate_ = std::move(delegate); }

  static std::string addressWithLocation(ZqCoordinate location);
  static std::string addressWithCoordinate(ZqCoordinate coordinate) {
    return addressWithLocation(coordinate);
  }
  static std::string addressWithLatitude(double latitude, double longitude) {
    return addressWithLocation(ZqCoordinate{latitude, longitude});
  }

  static void setGeocoder(Geocoder geocoder);

 private:
  std::weak_ptr<ZqLocationDelegate> delegate_;
};
