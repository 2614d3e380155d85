#include "platform/base/collections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tests/support/changes_on_end.h"

using base::Array;
using base::Dictionary;
using base::Value;

namespace {

std::string exceptionName(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::Exception& e) {
    return e.name() + ": " + e.reason();
  }
  return "";
}

}  // namespace

TEST(Array, CopySemantics) {
  auto ro = Array::create({1, 2, 3}, false);
  EXPECT_EQ(ro->copy().get(), ro.get());  // a copy of a read-only array is itself
  auto m = ro->mutableCopy();
  EXPECT_NE(m.get(), ro.get());
  EXPECT_TRUE(m->isMutable());
  m->addObject(4);
  EXPECT_EQ(ro->count(), 3u);
  auto frozen = m->copy();
  EXPECT_FALSE(frozen->isMutable());
  EXPECT_NE(frozen.get(), m.get());
  m->removeObjectAtIndex(0);
  EXPECT_EQ(frozen->count(), 4u);
}

TEST(Array, MisuseRaisesNamedExceptions) {
  auto ro = Array::create({1}, false);
  auto m = Array::create();
  EXPECT_EQ(exceptionName([&] { ro->addObject(2); }),
            "NSInternalInconsistencyException: *** -[Array insertObject:atIndex:]: mutating method sent to "
            "immutable object");
  EXPECT_EQ(exceptionName([&] { ro->objectAtIndex(1); }),
            "NSRangeException: *** -[Array objectAtIndex:]: index 1 beyond bounds [0 .. 0]");
  EXPECT_EQ(exceptionName([&] { m->objectAtIndex(0); }),
            "NSRangeException: *** -[MutableArray objectAtIndex:]: index 0 beyond bounds for empty array");
  EXPECT_EQ(exceptionName([&] { m->addObject(Value()); }),
            "NSInvalidArgumentException: *** -[MutableArray insertObject:atIndex:]: object cannot be nil");
}

TEST(Array, MutationDuringEnumerationIsDetected) {
  auto m = Array::create({1, 2, 3});
  EXPECT_EQ(exceptionName([&] {
              for (const Value& v : *m) {
                if (v.intValue() == 2) m->addObject(9);
              }
            }).rfind("NSGenericException: *** Collection <MutableArray: 0x", 0),
            0u);
  int sum = 0;
  auto ro = Array::create({1, 2, 3}, false);
  for (const Value& v : *ro) sum += v.intValue();
  EXPECT_EQ(sum, 6);
}

TEST(Dictionary, KeepsInsertionOrderThroughReplaceAndRemove) {
  auto d = Dictionary::create();
  for (int i = 0; i < 100; ++i) d->setObject(i, "k" + std::to_string(i));
  d->setObject("replaced", Value("k5"));
  for (int i = 0; i < 100; i += 2) d->removeObjectForKey(Value("k" + std::to_string(i)));
  EXPECT_EQ(d->count(), 50u);
  std::vector<std::string> keys;
  d->forEach([&](const Value& k, const Value&) { keys.push_back(k.str()); });
  ASSERT_EQ(keys.size(), 50u);
  EXPECT_EQ(keys.front(), "k1");
  EXPECT_EQ(keys[2], "k5");
  EXPECT_EQ(keys.back(), "k99");
  EXPECT_EQ(d->valueForKey("k5").str(), "replaced");
  for (int i = 1; i < 100; i += 2) EXPECT_NE(d->objectForKey("k" + std::to_string(i)), nullptr) << i;
  for (int i = 0; i < 100; i += 2) EXPECT_EQ(d->objectForKey("k" + std::to_string(i)), nullptr) << i;
  d->setObject(0, Value("k0"));
  EXPECT_EQ(d->allKeys().back().str(), "k0");
}

TEST(Dictionary, NumberKeysMatchAcrossKinds) {
  auto d = Dictionary::create();
  d->setObject("one", 1);
  EXPECT_NE(d->objectForKey(Value(1.0)), nullptr);
  EXPECT_NE(d->objectForKey(Value(1u)), nullptr);
  EXPECT_EQ(d->objectForKey("1"), nullptr);
}

TEST(Dictionary, CopySemanticsAndMisuse) {
  auto ro = Dictionary::create({{"a", 1}}, false);
  EXPECT_EQ(ro->copy().get(), ro.get());
  auto m = ro->mutableCopy();
  m->setObject(2, "b");
  EXPECT_EQ(ro->count(), 1u);
  EXPECT_EQ(m->count(), 2u);
  EXPECT_EQ(exceptionName([&] { ro->setObject(2, "b"); }),
            "NSInternalInconsistencyException: *** -[Dictionary setObject:forKey:]: mutating method sent to "
            "immutable object");
  EXPECT_EQ(exceptionName([&] { m->setObject(Value(), "z"); }),
            "NSInvalidArgumentException: *** -[MutableDictionary setObject:forKey:]: object cannot be nil "
            "(key: z)");
  EXPECT_EQ(exceptionName([&] {
              m->forEach([&](const Value&, const Value&) { m->setObject(1, "new"); });
            }).rfind("NSGenericException", 0),
            0u);
}

// Keys chosen as an attacker would, offline, against the fixed hash: all of them start in the first
// sixteenth of the index of a dictionary of 4,000 pairs, made as the property-list readers make
// theirs. Placed by the process's own hash, they cost no more than ordinary keys.
TEST(Dictionary, KeysCraftedAgainstTheFixedHashDoNotPileUpInOneRun) {
  constexpr size_t kKeys = 4000;
  constexpr size_t kIndexSlots = 16384;  // the index of a dictionary made with 4,000 pairs
  std::vector<std::pair<Value, Value>> crafted, ordinary;
  for (size_t i = 0; crafted.size() < kKeys; ++i) {
    const std::string key = "key" + std::to_string(i);
    if (ordinary.size() < kKeys) ordinary.emplace_back(Value(key), Value(static_cast<int>(i)));
    if ((base::hashString(key) & (kIndexSlots - 1)) < kIndexSlots / 16)
      crafted.emplace_back(Value(key), Value(static_cast<int>(i)));
  }
  auto attacked = Dictionary::create(crafted, false);
  auto plain = Dictionary::create(ordinary, false);
  ASSERT_EQ(attacked->count(), kKeys);
  for (size_t i = 0; i < kKeys; i += 97)
    ASSERT_EQ(attacked->valueForKey(crafted[i].first.stringView()), crafted[i].second);
  const size_t probes = base::probeCountForTesting(*attacked);
  const size_t plainProbes = base::probeCountForTesting(*plain);
  EXPECT_GE(plainProbes, kKeys);
  EXPECT_LE(probes, 2 * plainProbes);
}

// Collection keys (a keyed archive's dictionary may have any object as a key) all share their stored
// hash, their count: they are placed by their contents, so distinct ones of one size do not pile up
// in one run either, while equal ones (numbers of any kind among them) still find each other.
TEST(Dictionary, CollectionKeysOfOneSizeDoNotPileUpInOneRun) {
  constexpr int kKeys = 2000;
  std::vector<std::pair<Value, Value>> collections, ordinary;
  for (int i = 0; i < kKeys; ++i) {
    if (i % 2)
      collections.emplace_back(Value(Array::create({i}, false)), Value(i));
    else
      collections.emplace_back(Value(Dictionary::create({{"k", i}}, false)), Value(i));
    ordinary.emplace_back(Value("key" + std::to_string(i)), Value(i));
  }
  auto attacked = Dictionary::create(collections, false);
  auto plain = Dictionary::create(ordinary, false);
  ASSERT_EQ(attacked->count(), static_cast<size_t>(kKeys));
  EXPECT_LE(base::probeCountForTesting(*attacked), 2 * base::probeCountForTesting(*plain));
  EXPECT_EQ(attacked->valueForKey("k"), Value());
  const Value* found = attacked->objectForKey(Value(Array::create({Value(7.0)}, false)));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, Value(7));
  found = attacked->objectForKey(Value(Dictionary::create({{"k", Value(8u)}}, false)));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, Value(8));
}

namespace {

// A key of `levels` collections, each holding `n` references to the next (an array's elements or a
// dictionary's objects), the last holding `leaf`: a few dozen members stored, n^(levels-1) paths
// through them, as a keyed archive that shares its objects by reference gives it.
Value keyOfSharedParts(bool dictionaries, int levels, int n, const Value& leaf) {
  Value next(Array::create({leaf, Value("end")}, false));
  for (int l = 1; l < levels; ++l) {
    if (dictionaries) {
      std::vector<std::pair<Value, Value>> pairs;
      for (int i = 0; i < n; ++i) pairs.emplace_back(Value("k" + std::to_string(i)), next);
      next = Value(Dictionary::create(std::move(pairs), false));
    } else {
      next = Value(Array::create(std::vector<Value>(static_cast<size_t>(n), next), false));
    }
  }
  return next;
}

}  // namespace

// Placing, replacing and finding a key made of shared parts costs in proportion to what it stores,
// not to the paths through it; two such keys made apart but equal are one key.
TEST(Dictionary, KeysOfSharedPartsCostTheirStoredSizeNotTheirPaths) {
  constexpr int kLevels = 9;
  constexpr int kN = 6;  // 6^8 paths (1.7 million) through 9 * 6 + 2 stored members
  constexpr size_t kStored = kLevels * kN + 2;
  for (bool dictionaries : {false, true}) {
    SCOPED_TRACE(dictionaries ? "dictionaries" : "arrays");
    auto d = Dictionary::create();
    const size_t before = base::keyStepsForTesting();
    d->setObject(1, keyOfSharedParts(dictionaries, kLevels, kN, Value(1)));
    d->setObject(2, keyOfSharedParts(dictionaries, kLevels, kN, Value(1.0)));
    d->setObject(3, keyOfSharedParts(dictionaries, kLevels, kN, Value(2)));
    const Value* found = d->objectForKey(keyOfSharedParts(dictionaries, kLevels, kN, Value(1u)));
    const size_t steps = base::keyStepsForTesting() - before;
    EXPECT_EQ(d->count(), 2u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, Value(2));
    EXPECT_LE(steps, 40 * kStored);
  }
}

// NaN numbers (of any payload) are one key, as are NaN dates: each is equal to itself, so a
// dictionary of thousands of them neither piles them into one run nor keeps them all.
TEST(Dictionary, NaNKeysAreOneKeyAndDoNotPileUp) {
  constexpr int kKeys = 2000;
  std::vector<std::pair<Value, Value>> pairs;
  for (int i = 0; i < kKeys; ++i) {
    const double nan = std::nan(std::to_string(i).c_str());
    pairs.emplace_back(i % 2 ? Value(nan) : Value::date(-nan), Value(i));
  }
  auto built = Dictionary::create(pairs, false);
  auto placed = Dictionary::create();
  for (const auto& [k, v] : pairs) placed->setObject(v, k);
  for (const auto& d : {built, placed}) {
    EXPECT_EQ(d->count(), 2u);
    EXPECT_LE(base::probeCountForTesting(*d), 4u);
    const Value* number = d->objectForKey(Value(std::numeric_limits<double>::quiet_NaN()));
    const Value* date = d->objectForKey(Value::date(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(number && date);
    EXPECT_EQ(*number, Value(kKeys - 1));
    EXPECT_EQ(*date, Value(kKeys - 2));
  }
}

// Collection keys nested deeper than the placement once walked are placed by their contents too.
TEST(Dictionary, DeeplyNestedCollectionKeysDoNotPileUp) {
  constexpr int kKeys = 2000;
  std::vector<std::pair<Value, Value>> nested, ordinary;
  for (int i = 0; i < kKeys; ++i) {
    Value key(Array::create({i}, false));
    for (int depth = 0; depth < 12; ++depth)
      key =
          Value(i % 2 ? Value(Array::create({key}, false)) : Value(Dictionary::create({{"k", key}}, false)));
    nested.emplace_back(key, Value(i));
    ordinary.emplace_back(Value("key" + std::to_string(i)), Value(i));
  }
  auto attacked = Dictionary::create(nested, false);
  auto plain = Dictionary::create(ordinary, false);
  ASSERT_EQ(attacked->count(), static_cast<size_t>(kKeys));
  EXPECT_LE(base::probeCountForTesting(*attacked), 2 * base::probeCountForTesting(*plain));
  const Value* found = attacked->objectForKey(nested[7].first);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, Value(7));
}

// Numbers compare by their exact values across kinds, so equality is transitive and a hash can
// follow it: keys that isEqual calls equal are one key of a dictionary, and others two.
TEST(Dictionary, KeysEqualByIsEqualAreOneKey) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    Value a, b;
    bool equal;
  } cases[] = {
      {"an unsigned integer beyond the stored hash's range and its double",
       Value(uint64_t{18440000000000000000u}), Value(1.844e19), true},
      {"a negative integer beyond that range and its double", Value(int64_t{-9210000000000000000}),
       Value(-9.21e18), true},
      {"an integer and its double", Value(int64_t{1} << 40), Value(1099511627776.0), true},
      {"zero and negative zero", Value(0), Value(-0.0), true},
      {"a date and the same date at negative zero", Value::date(0.0), Value::date(-0.0), true},
      {"NaNs of two payloads", Value(std::nan("1")), Value(-std::nan("2")), true},
      {"NaN dates", Value::date(nan), Value::date(std::nan("3")), true},
      {"an integer and the nearest double, which is another number", Value((int64_t{1} << 53) + 1),
       Value(9007199254740992.0), false},
      {"the largest unsigned integer and 2^64", Value(std::numeric_limits<uint64_t>::max()),
       Value(18446744073709551616.0), false},
      {"the smallest integer and its double", Value(std::numeric_limits<int64_t>::min()),
       Value(-9223372036854775808.0), true},
      {"a number and a date", Value(5), Value::date(5), false},
      {"true and one", Value(true), Value(1.0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.isEqual(c.b), c.equal);
    EXPECT_EQ(c.b.isEqual(c.a), c.equal);
    if (c.equal) {
      EXPECT_EQ(base::placementHash(c.a), base::placementHash(c.b));
    }
    auto d = Dictionary::create();
    d->setObject(1, c.a);
    d->setObject(2, c.b);
    EXPECT_EQ(d->count(), c.equal ? 1u : 2u);
    auto inArrays = Dictionary::create({{Value(Array::create({c.a}, false)), 1}});
    inArrays->setObject(2, Value(Array::create({c.b}, false)));
    EXPECT_EQ(inArrays->count(), c.equal ? 1u : 2u);
  }
}

TEST(Dictionary, MutableKeysAreCopied) {
  auto key = Array::create({1});
  auto d = Dictionary::create();
  d->setObject("v", key);
  key->addObject(2);
  EXPECT_NE(d->objectForKey(Value(Array::create({1}))), nullptr);
}

namespace {

// Texts long enough to live in a shared box of their own, so a read of a freed one is caught.
Value boxed(const std::string& name) {
  return Value("a text well beyond the inline limit: " + name);
}

}  // namespace

// Every mutator given an argument that lives in the same container, at each size from empty to past
// several growth steps: the argument is copied before the container grows, moves or frees anything.
TEST(Collections, MutatorsGivenTheirOwnValuesCopyThemFirst) {
  struct ArrayCase {
    const char* name;
    void (*mutate)(Array& a);
    std::vector<Value> (*expected)(const std::vector<Value>& before);
  };
  const ArrayCase arrayCases[] = {
      {"add the first", [](Array& a) { a.addObject(a.objectAtIndex(0)); },
       [](const std::vector<Value>& b) {
         auto e = b;
         e.push_back(b[0]);
         return e;
       }},
      {"insert the last at the front", [](Array& a) { a.insertObject(a.lastObject(), 0); },
       [](const std::vector<Value>& b) {
         auto e = b;
         e.insert(e.begin(), b.back());
         return e;
       }},
      {"replace the first by itself", [](Array& a) { a.replaceObjectAtIndex(0, a.objectAtIndex(0)); },
       [](const std::vector<Value>& b) { return b; }},
      {"replace the last by the first",
       [](Array& a) { a.replaceObjectAtIndex(a.count() - 1, a.objectAtIndex(0)); },
       [](const std::vector<Value>& b) {
         auto e = b;
         e.back() = b[0];
         return e;
       }},
      {"replace the first by a value inside it",
       [](Array& a) {
         a.replaceObjectAtIndex(0, Value(Array::create({boxed("inner")})));
         a.replaceObjectAtIndex(0, a.objectAtIndex(0)[0]);
       },
       [](const std::vector<Value>& b) {
         auto e = b;
         e[0] = boxed("inner");
         return e;
       }},
      {"remove what equals the last", [](Array& a) { a.removeObject(a.lastObject()); },
       [](const std::vector<Value>& b) {
         std::vector<Value> e;
         for (const Value& v : b)
           if (!v.isEqual(b.back())) e.push_back(v);
         return e;
       }},
      {"add from itself", [](Array& a) { a.addObjectsFromArray(a); },
       [](const std::vector<Value>& b) {
         auto e = b;
         e.insert(e.end(), b.begin(), b.end());
         return e;
       }},
  };
  for (const ArrayCase& c : arrayCases) {
    for (int n = 1; n <= 40; ++n) {
      // The container holds the only references to its texts, so a freed argument is a freed box.
      // Equal texts sit in separate boxes: removing one by an equal other must not free the argument.
      std::vector<Value> before;
      auto a = Array::create();
      for (int i = 0; i < n; ++i) {
        before.push_back(boxed(std::to_string(i % 3)));
        a->addObject(boxed(std::to_string(i % 3)));
      }
      c.mutate(*a);
      EXPECT_EQ(a->toVector(), c.expected(before)) << c.name << ", " << n << " elements";
    }
  }

  struct DictionaryCase {
    const char* name;
    void (*mutate)(Dictionary& d);
    // The same change, its argument made afresh.
    void (*expect)(Dictionary& e);
  };
  const DictionaryCase dictionaryCases[] = {
      {"set its own object under a new key",
       [](Dictionary& d) { d.setObject(*d.objectForKey(boxed("k0")), "new"); },
       [](Dictionary& e) { e.setObject(boxed("v0"), "new"); }},
      {"set its own object as a new key", [](Dictionary& d) { d.setObject(1, *d.objectForKey(boxed("k0"))); },
       [](Dictionary& e) { e.setObject(1, boxed("v0")); }},
      {"replace an object by itself",
       [](Dictionary& d) { d.setObject(*d.objectForKey(boxed("k0")), boxed("k0")); }, [](Dictionary&) {}},
      {"merge from itself", [](Dictionary& d) { d.addEntriesFromDictionary(d); }, [](Dictionary&) {}},
  };
  for (const DictionaryCase& c : dictionaryCases) {
    for (int n = 1; n <= 40; ++n) {
      auto make = [n] {
        auto d = Dictionary::create();
        for (int i = 0; i < n; ++i)
          d->setObject(boxed("v" + std::to_string(i)), boxed("k" + std::to_string(i)));
        return d;
      };
      auto d = make();
      auto expected = make();
      c.mutate(*d);
      c.expect(*expected);
      EXPECT_TRUE(d->isEqual(*expected)) << c.name << ", " << n << " pairs: " << d->description();
    }
  }
}

// A walk whose visitor changes the container ends with the mutation error, wherever in the walk the
// change is made, and what the visitor was handed stays valid after the change.
TEST(Collections, WalksChangedByTheirVisitorEndWithTheMutationError) {
  const std::string mutated = "was mutated while being enumerated.";
  struct Case {
    const char* name;
    size_t at;  // the step of the walk that changes the container
    void (*change)(Dictionary& d);
  };
  const Case cases[] = {
      {"keys added on the first pair (the table grows)", 0,
       [](Dictionary& d) {
         for (int i = 0; i < 40; ++i) d.setObject(i, "added" + std::to_string(i));
       }},
      {"every pair removed on the first", 0, [](Dictionary& d) { d.removeAllObjects(); }},
      {"a key added on the last pair", 2, [](Dictionary& d) { d.setObject(1, "added"); }},
  };
  for (const Case& c : cases) {
    for (bool raw : {false, true}) {
      auto d = Dictionary::create();
      for (int i = 0; i < 3; ++i)
        d->setObject(boxed("v" + std::to_string(i)), boxed("k" + std::to_string(i)));
      size_t step = 0;
      std::vector<std::string> seen;
      auto visit = [&](const Value& k, const Value& v) {
        if (step++ == c.at) c.change(*d);
        seen.push_back(k.str() + "=" + v.str());
        return true;
      };
      std::string error = exceptionName([&] {
        if (raw)
          d->enumerate(visit);
        else
          d->forEach(visit);
      });
      EXPECT_EQ(error.rfind("NSGenericException: *** Collection <MutableDictionary: 0x", 0), 0u)
          << c.name << error;
      EXPECT_NE(error.find(mutated), std::string::npos) << c.name;
      ASSERT_EQ(seen.size(), c.at + 1) << c.name;
      EXPECT_EQ(seen.back(),
                boxed("k" + std::to_string(c.at)).str() + "=" + boxed("v" + std::to_string(c.at)).str())
          << c.name;
    }
  }

  // Arrays: the element in hand stays valid, and a change on the last element ends the walk too.
  for (size_t at : {size_t{0}, size_t{2}}) {
    auto a = Array::create();
    for (int i = 0; i < 3; ++i) a->addObject(boxed(std::to_string(i)));
    std::vector<std::string> seen;
    std::string error = exceptionName([&] {
      size_t step = 0;
      for (const Value& v : *a) {
        if (step++ == at) a->removeAllObjects();
        seen.push_back(v.str());
      }
    });
    EXPECT_EQ(error.rfind("NSGenericException: *** Collection <MutableArray: 0x", 0), 0u) << at << error;
    ASSERT_EQ(seen.size(), at + 1);
    EXPECT_EQ(seen.back(), boxed(std::to_string(at)).str());
  }
}

using testsupport::ChangesOnEnd;

// Removing or replacing a value whose end changes the same container (here: grows it past several
// rebuilds) finishes the container's own change before the value goes.
TEST(Collections, ValueWhoseEndChangesItsContainerGoesAfterTheChange) {
  constexpr int kAdded = 40;
  const struct {
    const char* name;
    bool replace;
  } dictionaryCases[] = {{"remove", false}, {"replace", true}};
  for (const auto& c : dictionaryCases) {
    SCOPED_TRACE(c.name);
    auto d = Dictionary::create();
    Dictionary* raw = d.get();
    d->setObject(Value(std::make_shared<ChangesOnEnd>([raw] {
                   for (int i = 0; i < kAdded; ++i) raw->setObject(i, "added" + std::to_string(i));
                 })),
                 "victim");
    if (c.replace)
      d->setObject("plain", "victim");
    else
      d->removeObjectForKey(Value("victim"));
    EXPECT_EQ(d->count(), kAdded + (c.replace ? 1u : 0u));
    EXPECT_EQ(d->valueForKey("added7"), Value(7));
  }
  for (const auto& c : dictionaryCases) {
    SCOPED_TRACE(std::string("array ") + c.name);
    auto a = Array::create({1, 2, 3});
    Array* raw = a.get();
    a->insertObject(Value(std::make_shared<ChangesOnEnd>([raw] {
                      for (int i = 0; i < kAdded; ++i) raw->addObject(i);
                    })),
                    0);
    if (c.replace)
      a->replaceObjectAtIndex(0, Value("plain"));
    else
      a->removeObjectAtIndex(0);
    ASSERT_EQ(a->count(), 3u + kAdded + (c.replace ? 1u : 0u));
    EXPECT_EQ(a->objectAtIndex(c.replace ? 1 : 0), Value(1));
  }
}

// A collection that holds itself is equal to one whose cycle has another shape (isEqual follows
// them both around), so each is one key with the other, and finds the copy a dictionary keeps of it.
TEST(Dictionary, SelfContainingKeysOfAnyShapeAreOneKey) {
  auto once = Array::create();  // [once]
  once->addObject(Value(once));
  auto twice = Array::create();  // [[twice]]
  auto inner = Array::create();
  twice->addObject(Value(inner));
  inner->addObject(Value(twice));
  auto self = Dictionary::create();  // {"k": self}
  self->setObject(Value(self), "k");
  auto d = Dictionary::create();
  d->setObject(1, Value(once));
  d->setObject(2, Value(twice));
  d->setObject(3, Value(self));
  EXPECT_EQ(d->count(), 2u);
  for (const Value& k : d->allKeys()) EXPECT_NE(d->objectForKey(k), nullptr);
  EXPECT_EQ(base::placementHash(Value(once)), base::placementHash(Value(twice)));
  // The cycles are broken, so nothing is left behind.
  d->removeAllObjects();
  once->removeAllObjects();
  twice->removeAllObjects();
  self->removeAllObjects();
}

// Keys that share a large part with each other (as an archive's keys may, by reference) cost what
// they store together to build a dictionary of.
TEST(Dictionary, KeysSharingAPartCostWhatTheyStoreTogether) {
  constexpr int kShared = 500, kKeys = 500;
  std::vector<Value> members;
  for (int i = 0; i < kShared; ++i) members.emplace_back(i);
  const Value shared(Array::create(std::move(members), false));
  std::vector<std::pair<Value, Value>> pairs;
  for (int i = 0; i < kKeys; ++i)
    pairs.emplace_back(Value(Array::create({shared, Value(i)}, false)), Value(i));
  size_t before = base::keyStepsForTesting();
  auto built = Dictionary::create(pairs, true);
  EXPECT_LE(base::keyStepsForTesting() - before, 4u * (kShared + 2 * kKeys));
  ASSERT_EQ(built->count(), static_cast<size_t>(kKeys));
  const Value* found = built->objectForKey(pairs[7].first);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, Value(7));
}

// Two equal dictionaries made apart whose keys each hold one large array (the same for all keys of
// one, an equal copy for the other's) compare at the cost of what they store: each key is placed in
// the other by parts worked out once, and the large arrays are compared once.
TEST(Dictionary, EqualDictionariesWithKeysSharingAPartCompareAtTheCostOfWhatTheyStore) {
  constexpr int kShared = 500, kKeys = 500;
  auto dictionaryOfKeys = [](int last) {
    std::vector<Value> members;
    for (int i = 0; i < kShared; ++i) members.emplace_back(i);
    const Value shared(Array::create(std::move(members), false));
    std::vector<std::pair<Value, Value>> pairs;
    for (int i = 0; i < kKeys; ++i)
      pairs.emplace_back(Value(Array::create({shared, Value(i)}, false)), Value(i == kKeys - 1 ? last : i));
    return Value(Dictionary::create(std::move(pairs), false));
  };
  const Value a = dictionaryOfKeys(kKeys - 1);
  const struct {
    Value other;
    bool equal;
  } cases[] = {{dictionaryOfKeys(kKeys - 1), true}, {dictionaryOfKeys(-1), false}};
  for (const auto& c : cases) {
    const size_t before = base::keyStepsForTesting();
    EXPECT_EQ(a.isEqual(c.other), c.equal);
    EXPECT_LE(base::keyStepsForTesting() - before, 8u * (kShared + kKeys));
  }
}

// What a comparison that answers false took as equal while it ran is not kept for the next one;
// what one that answers true found is, so equal parts made apart are compared once.
TEST(Dictionary, KeysPlacementKeepsOnlyWhatItProved) {
  std::vector<Value> members;
  for (int i = 0; i < 1000; ++i) members.emplace_back(i);
  const Value big(Array::create(members, false));
  const Value bigCopy(Array::create(members, false));
  const Value x(Array::create({big, Value(1)}, false));
  const Value y(Array::create({bigCopy, Value(2)}, false));
  const Value z(Array::create({bigCopy, Value(1)}, false));
  base::KeysPlacement keys;
  EXPECT_FALSE(keys.equal(x, y));
  EXPECT_FALSE(keys.equal(x, y));
  EXPECT_FALSE(keys.equal(Value(Array::create({x}, false)), Value(Array::create({y}, false))));
  EXPECT_TRUE(keys.equal(x, z));
  const size_t before = base::keyStepsForTesting();
  EXPECT_TRUE(keys.equal(Value(Array::create({big, Value(3)}, false)),
                         Value(Array::create({bigCopy, Value(3)}, false))));
  EXPECT_LE(base::keyStepsForTesting() - before, 4u);
  EXPECT_FALSE(keys.equal(x, y));
}

// A placement that serves the tables of one read keeps what it worked out about collections nothing
// can change: one array as the key of many tables is placed once. What code may change between
// tables (a mutable collection, or a read-only one holding one) is placed afresh by its contents.
TEST(Dictionary, APlacementServingManyTablesKeepsOnlyWhatCannotChange) {
  constexpr int kShared = 500, kTables = 500;
  std::vector<Value> members;
  for (int i = 0; i < kShared; ++i) members.emplace_back(i);
  const Value shared(Array::create(members, false));
  base::KeysPlacement keys;
  std::vector<std::shared_ptr<Dictionary>> tables;
  const size_t before = base::keyStepsForTesting();
  for (int i = 0; i < kTables; ++i) tables.push_back(Dictionary::create({{shared, Value(i)}}, false, keys));
  EXPECT_LE(base::keyStepsForTesting() - before, 2u * (kShared + kTables));

  // Each key is placed in one table, changed, then placed in another beside a read-only key equal
  // to what it now holds.
  auto changing = Array::create({1});
  const struct {
    const char* name;
    Value key, equalOnceChanged;
  } cases[] = {
      {"mutable", Value(changing), Value(Array::create({2}, false))},
      {"read-only holding a mutable one", Value(Array::create({Value(changing)}, false)),
       Value(Array::create({Value(Array::create({2}, false))}, false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changing->replaceObjectAtIndex(0, 1);
    (void)Dictionary::create({{c.key, 1}}, false, keys);
    changing->replaceObjectAtIndex(0, 2);
    auto d = Dictionary::create({{c.key, 1}, {c.equalOnceChanged, 2}}, false, keys);
    EXPECT_EQ(d->count(), 1u);
  }
}
