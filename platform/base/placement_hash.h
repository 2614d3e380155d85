#pragma once
// The hash a table places a text key by. Every hash table of the platform and the app keyed by text
// (std::unordered_set or std::unordered_map of std::string or std::string_view) names
// base::PlacementHash as its hasher: its keys may come from outside (a page's names, a reply's
// header fields, addresses), and std::hash is the same in every process, so keys chosen in advance
// could all fall into one bucket and make each look-up walk them all.

#include <cstddef>
#include <string_view>

namespace base {

// The hash a table places a key by: keyed by a secret the process draws at random when it first
// needs it, so keys chosen in advance (by a server, or anyone on the path of a plain request) cannot
// be made to fall on a few slots. Equal keys (isEqual) hash alike, but only within one process:
// never store, send or print it; hashString and Value::hash are the hashes that stay the same.
size_t placementHash(std::string_view s) noexcept;

// placementHash as a table's hasher.
struct PlacementHash {
  size_t operator()(std::string_view s) const noexcept { return placementHash(s); }
};

}  // namespace base
