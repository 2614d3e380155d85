/*
 * Checks that one table of ArchivedField entries carries each member of a Note to its key of a
 * keyed archive and back, through encodeFields when writing and decodeFields when reading.
 * roundTrip registers a decoder for the class name, archives a value and unarchives it. The static
 * members of Note pick, per case, whether absent values are left out or written as nil, whether
 * the read is strict or lenient, and a hook that looks at the archive before decoding. The
 * fixture's TearDown resets those choices so one case does not leak them into the next.
 */
#include "platform/base/archived_fields.h"

#include <gtest/gtest.h>

#include <functional>

using base::ArchivedNone;
using base::ArchivedRead;
using base::KeyedArchiver;
using base::KeyedUnarchiver;
using base::Value;

namespace {

// A record of every kind a table keeps; how it is written and read is set per case.
class Note : public base::Archivable {
 public:
  // An empty optional or a null pointer stands for an absent value; the numbers and the bool have
  // no absent state, so they are always written.
  std::optional<std::string> text;
  std::optional<base::Data> bytes;
  int32_t count = 0;
  uint32_t flags = 0;
  bool pinned = false;
  float weight = 0;
  std::shared_ptr<base::Dictionary> extra;
  std::shared_ptr<Note> child;
  std::optional<std::vector<std::shared_ptr<Note>>> list;

  std::string className() const override { return "ArchivedNote"; }
  void encodeWithCoder(KeyedArchiver& c) const override;

  // Settings that the encoder and the decoder registered in roundTrip read at call time;
  // lastReadOK is overwritten by every decode, so it only describes the latest one.
  static inline ArchivedNone none = ArchivedNone::kOmitted;
  static inline ArchivedRead read = ArchivedRead::kLenient;
  static inline bool lastReadOK = true;
  static inline std::function<void(KeyedUnarchiver&)> peek;
};

using Field = base::ArchivedField<Note, std::optional<std::string>, std::optional<base::Data>, int32_t,
                                  uint32_t, bool, float, std::shared_ptr<base::Dictionary>,
                                  std::shared_ptr<Note>, std::optional<std::vector<std::shared_ptr<Note>>>>;
// encodeFields and decodeFields both walk this one table, so a key cannot be written under one
// name and read under another.
constexpr Field kNoteFields[] = {
    {"text", &Note::text},         {"bytes", &Note::bytes},   {"count", &Note::count},
    {"flags", &Note::flags, true}, {"pinned", &Note::pinned}, {"weight", &Note::weight},
    {"extra", &Note::extra},       {"child", &Note::child},   {"list", &Note::list},
};

void Note::encodeWithCoder(KeyedArchiver& c) const {
  base::encodeFields(*this, kNoteFields, c, none);
}

// Writes the keys of a note with values of other kinds.
class WrongNote : public base::Archivable {
 public:
  // It shares the class name "ArchivedNote", so Note's decoder reads it and finds a single key
  // holding a value of a kind chosen by the case.
  std::string key;
  Value value;
  std::string className() const override { return "ArchivedNote"; }
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeObject(value, key); }
};

// Gives null when archiving fails, when the result is not an object, or when the object is not a
// Note, after recording a test failure for the first two.
std::shared_ptr<Note> roundTrip(const Value& written) {
  KeyedUnarchiver::registerClass("ArchivedNote", [](KeyedUnarchiver& c) -> std::shared_ptr<base::Object> {
    if (Note::peek) Note::peek(c);
    auto note = std::make_shared<Note>();
    Note::lastReadOK = base::decodeFields(*note, kNoteFields, c, Note::read);
    return note;
  });
  std::string error;
  auto data = KeyedArchiver::archivedDataWithRootObject(written, &error);
  EXPECT_TRUE(data) << error;
  if (!data) return nullptr;
  Value back = KeyedUnarchiver::unarchiveObjectWithData(*data, &error);
  EXPECT_TRUE(back.isObject()) << error;
  return back.isObject() ? std::dynamic_pointer_cast<Note>(back.objectPtr()) : nullptr;
}

class ArchivedFieldsTest : public ::testing::Test {
 protected:
  // Puts back the defaults a case may have changed; lastReadOK needs no reset because each decode
  // sets it.
  void TearDown() override {
    Note::none = ArchivedNone::kOmitted;
    Note::read = ArchivedRead::kLenient;
    Note::peek = nullptr;
  }
};

TEST_F(ArchivedFieldsTest, EveryKindReadsBackAsWritten) {
  auto note = std::make_shared<Note>();
  note->text = "title";
  note->bytes = base::Data(std::string("\x01\x02", 2));
  note->count = -7;
  note->flags = 0x80000001u;  // written as a negative 32-bit number, read back the same
  note->pinned = true;
  note->weight = 1.5f;
  note->extra = base::Dictionary::create({{"k", "v"}});
  note->child = std::make_shared<Note>();
  note->child->text = "child";
  // The null entry is dropped on writing, so one note comes back.
  note->list = std::vector<std::shared_ptr<Note>>{std::make_shared<Note>(), nullptr};
  // A well-formed archive must read back whole and report success in both modes.
  for (ArchivedRead read : {ArchivedRead::kLenient, ArchivedRead::kStrict}) {
    Note::read = read;
    auto back = roundTrip(Value(note));
    ASSERT_TRUE(back);
    EXPECT_TRUE(Note::lastReadOK);
    EXPECT_EQ(back->text, "title");
    EXPECT_EQ(back->bytes, note->bytes);
    EXPECT_EQ(back->count, -7);
    EXPECT_EQ(back->flags, 0x80000001u);
    EXPECT_TRUE(back->pinned);
    EXPECT_FLOAT_EQ(back->weight, 1.5f);
    ASSERT_TRUE(back->extra);
    EXPECT_EQ(back->extra->valueForKey("k").str(), "v");
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->text, "child");
    ASSERT_TRUE(back->list);
    EXPECT_EQ(back->list->size(), 1u) << "an empty pointer is left out of a list";
  }
}

// The hook runs before decoding and records which keys the archive holds: only count and pinned
// when absent values are left out, every listed key when they are written as nil. In both modes
// the read yields empty members.
TEST_F(ArchivedFieldsTest, AbsentValuesAreLeftOutOrWrittenAsNil) {
  for (ArchivedNone none : {ArchivedNone::kOmitted, ArchivedNone::kWrittenAsNil}) {
    Note::none = none;
    std::vector<std::string> present;
    Note::peek = [&](KeyedUnarchiver& c) {
      for (const char* key : {"text", "bytes", "extra", "child", "list", "count", "pinned"})
        if (c.containsValueForKey(key)) present.push_back(key);
    };
    auto back = roundTrip(Value(std::make_shared<Note>()));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->text || back->bytes || back->extra || back->child || back->list);
    const std::vector<std::string> always = {"count", "pinned"};
    const std::vector<std::string> all = {"text", "bytes", "extra", "child", "list", "count", "pinned"};
    EXPECT_EQ(present, none == ArchivedNone::kOmitted ? always : all);
  }
}

// A value of another kind reads as none or zero either way; only the strict read says so.
TEST_F(ArchivedFieldsTest, AValueOfAnotherKindFailsOnlyAStrictRead) {
  // Only the key of the case is written, so every other member is absent, and the wrong value must
  // leave its own member empty or zero too.
  struct Case {
    const char* key;
    Value value;
  } cases[] = {
      {"text", Value(3)},
      {"bytes", Value("text")},
      {"count", Value("3")},
      {"count", Value(int64_t{1} << 40)},  // outside the member's range
      {"weight", Value("heavy")},
      {"extra", Value(base::Array::create())},
      {"child", Value(base::Dictionary::create())},
      {"list", Value("notes")},
      {"list", Value(base::Array::create({Value("a note")}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto wrong = std::make_shared<WrongNote>();
    wrong->key = c.key;
    wrong->value = c.value;
    // The same archive is read strictly, which must report failure, then leniently, which must
    // report success.
    Note::read = ArchivedRead::kStrict;
    auto back = roundTrip(Value(wrong));
    ASSERT_TRUE(back);
    EXPECT_FALSE(Note::lastReadOK);
    EXPECT_FALSE(back->text || back->bytes || back->extra || back->child || back->list);
    EXPECT_EQ(back->weight, 0);
    Note::read = ArchivedRead::kLenient;
    ASSERT_TRUE(roundTrip(Value(wrong)));
    EXPECT_TRUE(Note::lastReadOK);
  }
}

}  // namespace
