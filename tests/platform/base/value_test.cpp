#include "platform/base/value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/base/collections.h"

using base::Value;

TEST(Value, IsCompactAndSharesPayloads) {
  EXPECT_LE(sizeof(Value), 24u);
  std::string longText(1000, 'x');
  Value a(longText);
  Value b = a;
  // Copies of a long string refer to the same bytes.
  EXPECT_EQ(a.stringView().data(), b.stringView().data());
  base::Data d(std::string(100, 'z'));
  Value c(d), e = c;
  EXPECT_EQ(c.data().bytes(), e.data().bytes());
  auto arr = base::Array::create({1, 2}, false);
  Value f(arr), g = f;
  EXPECT_EQ(f.array(), g.array());
}

TEST(Value, StringsAcrossTheInlineLimit) {
  for (size_t n : {0u, 1u, 21u, 22u, 23u, 64u}) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    Value v(s);
    EXPECT_TRUE(v.isString());
    EXPECT_EQ(v.stringView(), s) << n;
    Value moved = std::move(v);
    EXPECT_EQ(moved.stringView(), s);
    EXPECT_TRUE(v.isNil());  // NOLINT: moved-from is nil
    Value assigned;
    assigned = moved;
    EXPECT_EQ(assigned.stringView(), s);
    EXPECT_EQ(assigned.hash(), base::hashString(s));
  }
}

TEST(Value, KindsOfConstructors) {
  EXPECT_TRUE(Value().isNil());
  EXPECT_TRUE(Value(nullptr).isNil());
  EXPECT_TRUE(Value(static_cast<const char*>(nullptr)).isNil());
  EXPECT_TRUE(Value::null().isNull());
  EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
  EXPECT_EQ(Value(5).kind(), Value::Kind::Int);
  EXPECT_EQ(Value(5u).kind(), Value::Kind::UInt);
  EXPECT_EQ(Value(5LL).kind(), Value::Kind::Int);
  EXPECT_EQ(Value(1.5).kind(), Value::Kind::Double);
  EXPECT_TRUE(Value(1.5f).isFloat());
  EXPECT_EQ(Value("x").kind(), Value::Kind::String);
  EXPECT_EQ(Value(base::Dictionary::create()).kind(), Value::Kind::Dictionary);
  EXPECT_EQ(Value(std::shared_ptr<base::Array>()).kind(), Value::Kind::None);
}

// The platform's readings of numbers and strings, one row per case.
TEST(Value, NumberReadings) {
  struct Row {
    Value v;
    int i;
    long long ll;
    bool b;
    double d;
    const char* description;
  };
  const Row rows[] = {
      {Value(), 0, 0, false, 0, "(null)"},
      {Value::null(), 0, 0, false, 0, "<null>"},
      {Value(true), 1, 1, true, 1, "1"},
      {Value(false), 0, 0, false, 0, "0"},
      {Value(42), 42, 42, true, 42, "42"},
      {Value(-7), -7, -7, true, -7, "-7"},
      // Integers beyond 32 bits read as int saturate, as doubles and texts do, never wrapping.
      {Value(5000000000LL), INT_MAX, 5000000000LL, true, 5e9, "5000000000"},
      {Value(-5000000000LL), INT_MIN, -5000000000LL, true, -5e9, "-5000000000"},
      {Value(2147483648LL), INT_MAX, 2147483648LL, true, 2147483648.0, "2147483648"},
      {Value(-2147483649LL), INT_MIN, -2147483649LL, true, -2147483649.0, "-2147483649"},
      {Value(2147483647LL), INT_MAX, 2147483647LL, true, 2147483647.0, "2147483647"},
      {Value(-2147483648LL), INT_MIN, -2147483648LL, true, -2147483648.0, "-2147483648"},
      {Value(4294967295ULL), INT_MAX, 4294967295LL, true, 4294967295.0, "4294967295"},
      {Value(18446744073709551615ULL), INT_MAX, -1, true, 18446744073709551615.0, "18446744073709551615"},
      {Value(3.9), 3, 3, true, 3.9, "3.9"},
      {Value(-3.9), -3, -3, true, -3.9, "-3.9"},
      {Value(0.1), 0, 0, true, 0.1, "0.1"},
      {Value(1.0 / 3), 0, 0, true, 1.0 / 3, "0.3333333333333333"},
      {Value(0.1f), 0, 0, true, static_cast<double>(0.1f), "0.1"},
      {Value(1e300), INT_MAX, LLONG_MAX, true, 1e300, "1e+300"},
      {Value(2.0), 2, 2, true, 2, "2"},
      {Value("  42abc"), 42, 42, true, 42, "  42abc"},
      {Value("-17"), -17, -17, true, -17, "-17"},
      {Value("+8"), 8, 8, true, 8, "+8"},
      {Value("abc"), 0, 0, false, 0, "abc"},
      {Value(""), 0, 0, false, 0, ""},
      {Value("99999999999"), INT_MAX, 99999999999LL, true, 99999999999.0, "99999999999"},
      {Value("-99999999999999999999"), INT_MIN, LLONG_MIN, true, -99999999999999999999.0,
       "-99999999999999999999"},
      {Value("YES"), 0, 0, true, 0, "YES"},
      {Value("true"), 0, 0, true, 0, "true"},
      {Value("no"), 0, 0, false, 0, "no"},
      {Value(" 007"), 7, 7, true, 7, " 007"},
      {Value("000"), 0, 0, false, 0, "000"},
      {Value("-0.5"), 0, 0, false, -0.5, "-0.5"},
      {Value("1.5e3xyz"), 1, 1, true, 1500, "1.5e3xyz"},
      {Value(" .5"), 0, 0, false, 0.5, " .5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v.description());
    EXPECT_EQ(r.v.intValue(), r.i);
    EXPECT_EQ(r.v.longLongValue(), r.ll);
    EXPECT_EQ(r.v.boolValue(), r.b);
    EXPECT_DOUBLE_EQ(r.v.doubleValue(), r.d);
    EXPECT_EQ(r.v.description(), r.description);
  }
}

TEST(Value, EqualityAndHashAcrossNumberKinds) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
  EXPECT_EQ(Value(1u), Value(1LL));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_NE(Value(-1), Value(18446744073709551615ULL));
  EXPECT_NE(Value(1), Value("1"));
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
  EXPECT_NE(Value(), Value::null());
  EXPECT_EQ(Value(base::Array::create({1, "a"})), Value(base::Array::create({1.0, "a"}, false)));
}

TEST(Value, SubscriptsReadNestedCollections) {
  auto inner = base::Array::create({"x", "y"});
  auto d = base::Dictionary::create({{"list", inner}, {"n", 3}});
  Value v(d);
  EXPECT_EQ(v["n"].intValue(), 3);
  EXPECT_EQ(v["list"][1].str(), "y");
  EXPECT_TRUE(v["missing"]["deeper"].isNil());
  EXPECT_TRUE(v["list"][5].isNil());
  EXPECT_TRUE(v["list"][-1].isNil());
}

TEST(Value, DescriptionsOfDataDatesAndCollections) {
  EXPECT_EQ(Value(base::Data("Hello", 5)).description(), "<48656c6c 6f>");
  EXPECT_EQ(Value::date(0).description(), "1970-01-01 00:00:00 +0000");
  auto d = base::Dictionary::create({{"a", 1}, {"b c", base::Array::create({"x", "y z"})}});
  EXPECT_EQ(Value(d).description(), "{\n    a = 1;\n    \"b c\" = (\n        x,\n        \"y z\"\n    );\n}");
  EXPECT_EQ(Value(base::Array::create()).description(), "(\n)");
}

// A description stops with a marker past 1 MB of text (a value read from outside may share and nest
// its members so its text grows far past its size); what comes before the marker is the exact text.
TEST(Value, LongDescriptionEndsWithAMarker) {
  auto list = base::Array::create(std::vector<Value>(200000, Value("élan")), false);
  const std::string text = Value(list).description();
  const std::string marker = "\n…";
  ASSERT_LE(text.size(), (size_t{1} << 20) + marker.size());
  ASSERT_GT(text.size(), marker.size());
  EXPECT_EQ(text.substr(text.size() - marker.size()), marker);
  std::string whole = "(\n";
  while (whole.size() < text.size()) whole += "    \"élan\",\n";
  EXPECT_EQ(text.substr(0, text.size() - marker.size()), whole.substr(0, text.size() - marker.size()));
}

// Moves and relocation hand every payload over without copying it or leaking a reference: the
// shared payloads' use counts are back where they started once the values are gone. Relocation by
// moving (what a standard library whose shared pointers may not move by their bytes gets) does the
// same.
TEST(Value, MovesAndRelocationKeepPayloadsAndReferences) {
  for (auto relocate : {&base::relocateValues, &base::relocateValuesByMoving}) {
    auto arr = base::Array::create({1, 2}, false);
    base::Data bytes(std::string(40, 'd'));
    const std::string longText(40, 'L');
    const long arrUses = arr.use_count();
    {
      Value kinds[] = {Value(),        Value::null(),   Value(true),  Value(-5),  Value(7u),     Value(2.5f),
                       Value("short"), Value(longText), Value(bytes), Value(arr), Value::date(3)};
      constexpr size_t n = std::size(kinds);
      // Room for the values and a shift of three slots either way.
      alignas(Value) unsigned char raw[(n + 3) * sizeof(Value)];
      auto* slots = reinterpret_cast<Value*>(raw);
      for (size_t i = 0; i < n; ++i) new (slots + i) Value(kinds[i]);
      EXPECT_EQ(arr.use_count(), arrUses + 2);
      relocate(slots + 3, slots, n);  // overlapping, upwards
      relocate(slots, slots + 3, n);  // overlapping, downwards
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(slots[i].kind(), kinds[i].kind()) << i;
        EXPECT_TRUE(slots[i].isNil() || slots[i].isNull() || slots[i] == kinds[i]) << i;
      }
      EXPECT_EQ(slots[7].stringView().data(), kinds[7].stringView().data());
      EXPECT_EQ(slots[8].data().bytes(), bytes.bytes());
      EXPECT_EQ(slots[9].array(), arr.get());
      EXPECT_EQ(arr.use_count(), arrUses + 2);
      Value moved(std::move(slots[9]));
      EXPECT_TRUE(slots[9].isNil());  // NOLINT: moved-from is nil
      slots[9] = std::move(moved);
      slots[8] = std::move(slots[9]);  // a data value replaced by an array
      EXPECT_EQ(slots[8].array(), arr.get());
      EXPECT_EQ(arr.use_count(), arrUses + 2);
      for (size_t i = 0; i < n; ++i) slots[i].~Value();
    }
    EXPECT_EQ(arr.use_count(), arrUses);
  }
}

// A value inside a block counts nothing itself; whatever is taken from it shares the block.
TEST(Value, InBlockReferencesCountOnlyWhenTakenOut) {
  // A block's owner that keeps an array (which stands for the objects a block holds).
  struct Owner : base::BlockOwner {
    std::shared_ptr<base::Array> array = base::Array::create({1, 2}, false);
  };
  const auto owner = std::make_shared<Owner>();
  const base::Array* arr = owner->array.get();
  const long uses = owner.use_count();
  {
    Value inner = Value::inBlock(Value::Kind::Array, owner->array.get(), owner.get());
    EXPECT_TRUE(inner.isInBlock());
    EXPECT_EQ(inner.array(), arr);
    EXPECT_EQ(owner.use_count(), uses);
    Value copy = inner;
    EXPECT_FALSE(copy.isInBlock());
    EXPECT_EQ(owner.use_count(), uses + 1);
    auto ptr = inner.arrayPtr();
    EXPECT_EQ(ptr.get(), arr);
    EXPECT_EQ(inner.as<base::Array>().get(), arr);
    EXPECT_EQ(owner.use_count(), uses + 2);
    // A move is a relocation: the mark goes with the bytes.
    Value moved = std::move(inner);
    EXPECT_TRUE(moved.isInBlock());
    EXPECT_TRUE(inner.isNil());  // NOLINT: moved-from is nil
    EXPECT_EQ(moved, copy);
    EXPECT_EQ(moved.hash(), copy.hash());
    EXPECT_EQ(moved.description(), copy.description());
  }
  EXPECT_EQ(owner.use_count(), uses);
  // Only collections, and only with an owner.
  EXPECT_TRUE(Value::inBlock(Value::Kind::String, owner->array.get(), owner.get()).isNil());
  EXPECT_TRUE(Value::inBlock(Value::Kind::Array, owner->array.get(), nullptr).isNil());
}
