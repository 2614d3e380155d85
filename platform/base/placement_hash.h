#pragma once
// The hash a table places a text key by. Every hash table of the platform and the app keyed by text
// (std::unordered_set or std::unordered_map of std::string or std::string_view) names
// base::PlacementHash as its hasher: its keys may come from outside (a page's names, a reply's
// header fields, addresses), and std::hash is the same in every process, so keys chosen in advance
// could all fall into one bucket and make each look-up walk them all.

#include <cstddef>
#include <string_view>

#include "platform/base/value.h"  // placementHash

namespace base {

// placementHash as a table's hasher.
struct PlacementHash {
  size_t operator()(std::string_view s) const noexcept { return placementHash(s); }
};

}  // namespace base
