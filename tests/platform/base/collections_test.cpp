#include "platform/base/collections.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/base/exception.h"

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
            "NSInternalInconsistencyException: *** -[Array insertObject:atIndex:]: mutating method sent to immutable object");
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
            "NSInternalInconsistencyException: *** -[Dictionary setObject:forKey:]: mutating method sent to immutable object");
  EXPECT_EQ(exceptionName([&] { m->setObject(Value(), "z"); }),
            "NSInvalidArgumentException: *** -[MutableDictionary setObject:forKey:]: object cannot be nil (key: z)");
  EXPECT_EQ(exceptionName([&] { m->forEach([&](const Value&, const Value&) { m->setObject(1, "new"); }); })
                .rfind("NSGenericException", 0),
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

TEST(Dictionary, MutableKeysAreCopied) {
  auto key = Array::create({1});
  auto d = Dictionary::create();
  d->setObject("v", key);
  key->addObject(2);
  EXPECT_NE(d->objectForKey(Value(Array::create({1}))), nullptr);
}
