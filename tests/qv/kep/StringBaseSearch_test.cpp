// Tests of the StringBase searches on every instance.
#include "qv/kep/StringBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace {

using qv::kep::test_support::El;
using qv::kep::test_support::Make;

using qv::kep::AsciiString;
using qv::kep::LocaleString;
using qv::kep::Utf8String;
using qv::kep::WideString;

// Checks what the StringBase searches return, a 32-bit position or npos, mostly through tables
// whose rows run on all four instances. A table row feeds one start position to forward and
// backward searches, because they read it differently: forwards it is the first place tried,
// backwards the last, cut to the end of the text. The closing tests use raw UTF-8 bytes and wide
// code points to show that matching goes by whole elements. The searched strings are not modified.
constexpr uint32_t kNpos = 0xFFFFFFFFu;

template <typename S>
class StringSearchTest : public ::testing::Test {};

using Instances = ::testing::Types<LocaleString, AsciiString, Utf8String, WideString>;
TYPED_TEST_SUITE(StringSearchTest, Instances);

TYPED_TEST(StringSearchTest, NposIsAllOnes32Bit) {
  EXPECT_EQ(TypeParam::npos, kNpos);
  // The tables pass positions as uint32_t, so all ones equals npos only while size_type is 32 bits
  // wide.
  static_assert(sizeof(typename TypeParam::size_type) == 4, "positions are 32-bit");
}

// One position with the answers of find and rfind for it.
struct ElementCase {
  const char* text;
  char c;
  uint32_t pos;
  uint32_t forward;
  uint32_t backward;
};

TYPED_TEST(StringSearchTest, FindsElementForwardsAndBackwards) {
  // Both directions include the start position itself. In "abca" from 2, the forward search for
  // 'a' reaches index 3 and the backward one index 0.
  const ElementCase cases[] = {
      {"", 'a', 0, kNpos, kNpos},     {"", 'a', kNpos, kNpos, kNpos},
      {"abc", 'c', 3, kNpos, 2},  // forward at the end finds nothing; backward clamps
      {"abc", 'b', 1, 1, 1},          {"abc", 'a', 1, kNpos, 0},
      {"abca", 'a', kNpos, kNpos, 3}, {"abca", 'a', 2, 3, 0},
      {"abca", 'a', 0, 0, 0},         {"abca", 'z', 0, kNpos, kNpos},
      {"abca", 'a', 100, kNpos, 3},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " '" + c.c + "' at " + std::to_string(c.pos));
    const TypeParam s = Make<TypeParam>(c.text);
    EXPECT_EQ(s.find(El<TypeParam>(c.c), c.pos), c.forward);
    EXPECT_EQ(s.rfind(El<TypeParam>(c.c), c.pos), c.backward);
  }
}

// For rfind the position limits where a match may start, not where it ends: "ab" in "abab" is
// found at 2 from positions 2 and 3 alike.
struct TextCase {
  const char* text;
  const char* target;
  uint32_t pos;
  uint32_t forward;
  uint32_t backward;
};

TYPED_TEST(StringSearchTest, FindsTextForwardsAndBackwards) {
  // An empty target matches forwards only at a position below the length, so 3 in "abc" gives npos
  // where std::string would give 3. Backwards it matches at the smaller of position and length, so
  // kNpos gives 3.
  const TextCase cases[] = {
      {"abc", "", 2, 2, 2},
      {"abc", "", 3, kNpos, 3},
      {"abc", "", kNpos, kNpos, 3},
      {"", "", 0, kNpos, 0},
      {"abc", "bc", 0, 1, kNpos},
      {"abc", "bc", kNpos, kNpos, 1},
      {"abc", "cd", 0, kNpos, kNpos},
      {"abab", "ab", kNpos, kNpos, 2},
      {"abab", "ab", 1, 2, 0},
      {"abab", "ab", 2, 2, 2},
      {"abab", "ab", 3, kNpos, 2},
      {"ab", "abc", 0, kNpos, kNpos},  // longer than the text
      {"aab", "ab", 0, 1, kNpos},      // a partial match resumes one place further on
      {"abc", "abc", 0, 0, 0},
      {"abcabc", "cab", 0, 2, kNpos},
      {"abcabc", "cab", kNpos, kNpos, 2},
      {"abcab", "ab", 4, kNpos, 3},  // a match must lie wholly inside the text
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.target + " at " + std::to_string(c.pos));
    const TypeParam s = Make<TypeParam>(c.text);
    const TypeParam t = Make<TypeParam>(c.target);
    EXPECT_EQ(s.find(t, c.pos), c.forward);
    EXPECT_EQ(s.rfind(t, c.pos), c.backward);
  }
}

TYPED_TEST(StringSearchTest, FindsTextHoldingNulElements) {
  // The explicit length keeps the zeros as elements at 1 and 3. The zero at 1 is followed by 'b',
  // so the two-element target matches at 3. The backward search also answers 3 and not 5, because
  // the terminator is no part of the text.
  const TypeParam s = Make<TypeParam>("a\0b\0c", 5);
  EXPECT_EQ(s.find(Make<TypeParam>("\0c", 2), 0), 3u);
  EXPECT_EQ(s.rfind(Make<TypeParam>("\0", 1), kNpos), 3u);
  EXPECT_EQ(s.find(El<TypeParam>('\0'), 2), 3u);
}

TYPED_TEST(StringSearchTest, SearchesForItsOwnText) {
  const TypeParam s = Make<TypeParam>("abc");
  // Text and target share one buffer and are equally long, so 0 is the only place a match can
  // start.
  EXPECT_EQ(s.find(s, 0), 0u);
  EXPECT_EQ(s.rfind(s, kNpos), 0u);
}

// One position with the answers of four searches: first in the set, first outside it, last in it
// and last outside it.
struct SetCase {
  const char* text;
  const char* set;
  uint32_t pos;
  uint32_t firstOf;
  uint32_t firstNotOf;
  uint32_t lastOf;
  uint32_t lastNotOf;
};

TYPED_TEST(StringSearchTest, FindsMembersAndNonMembersOfSets) {
  // No element belongs to an empty set, so the "not of" searches stop at once. Backwards the
  // position is cut to the last element: 3 in "abc" gives 2. In "aabbcc" with "ab" from 2, a
  // member is at 2 both ways, the first other element is at 4 and none lies before.
  const SetCase cases[] = {
      {"abc", "", 0, kNpos, 0, kNpos, 0},
      {"abc", "", 1, kNpos, 1, kNpos, 1},
      {"abc", "", 3, kNpos, kNpos, kNpos, 2},
      {"", "a", 0, kNpos, kNpos, kNpos, kNpos},
      {"", "", kNpos, kNpos, kNpos, kNpos, kNpos},
      {"abcc", "c", kNpos, kNpos, kNpos, 3, 1},
      {"abcc", "c", 0, 2, 0, kNpos, 0},
      {"abc", "xa", kNpos, kNpos, kNpos, 0, 2},
      {"abc", "xa", 0, 0, 1, 0, kNpos},
      {"abc", "cba", 0, 0, kNpos, 0, kNpos},
      {"abc", "cba", kNpos, kNpos, kNpos, 2, kNpos},
      {"aabbcc", "bbx", 1, 2, 1, kNpos, 1},
      {"aabbcc", "ab", 2, 2, 4, 2, kNpos},
      {"aabbcc", "ab", 5, kNpos, 5, 3, 5},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / {" + c.set + "} at " + std::to_string(c.pos));
    const TypeParam s = Make<TypeParam>(c.text);
    const TypeParam set = Make<TypeParam>(c.set);
    EXPECT_EQ(s.find_first_of(set, c.pos), c.firstOf);
    EXPECT_EQ(s.find_first_not_of(set, c.pos), c.firstNotOf);
    EXPECT_EQ(s.find_last_of(set, c.pos), c.lastOf);
    EXPECT_EQ(s.find_last_not_of(set, c.pos), c.lastNotOf);
  }
}

// The single-element forms of the two backward set searches.
struct LastElementCase {
  const char* text;
  char c;
  uint32_t pos;
  uint32_t lastOf;
  uint32_t lastNotOf;
};

TYPED_TEST(StringSearchTest, FindsLastOfAndNotOfOneElement) {
  // The start position counts: in "abb" from 1 the last 'b' is at 1, not 2, and the last other
  // element is at 0.
  const LastElementCase cases[] = {
      {"abcb", 'b', kNpos, 3, 2},    {"abb", 'b', 2, 2, 0},          {"abb", 'b', 1, 1, 0},
      {"bbb", 'b', kNpos, 2, kNpos}, {"", 'b', kNpos, kNpos, kNpos}, {"abc", 'b', 0, kNpos, 0},
  };
  for (const LastElementCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " '" + c.c + "' at " + std::to_string(c.pos));
    const TypeParam s = Make<TypeParam>(c.text);
    EXPECT_EQ(s.find_last_of(El<TypeParam>(c.c), c.pos), c.lastOf);
    EXPECT_EQ(s.find_last_not_of(El<TypeParam>(c.c), c.pos), c.lastNotOf);
  }
}

TYPED_TEST(StringSearchTest, TellsWhetherTheTextHoldsNul) {
  // The length decides how far the test looks, so a zero counts only when it is an element.
  EXPECT_TRUE(Make<TypeParam>("a\0b", 3).contains_nul());
  EXPECT_TRUE(Make<TypeParam>("\0", 1).contains_nul());
  EXPECT_FALSE(Make<TypeParam>("abc").contains_nul());  // the terminator does not count
  EXPECT_FALSE(TypeParam().contains_nul());
}

TEST(StringSearchBytesTest, NarrowElementsCompareAsBytes) {
  // A byte above 0x7F matches itself, not its sign-extended value, and UTF-8 is matched
  // byte by byte.
  const Utf8String s(
      "a\xC3\xA9"
      "b");
  // The bytes are 'a', C3, A9, 'b', so the second byte of the two-byte character is found at 2.
  EXPECT_EQ(s.find('\xA9', 0), 2u);
  // The literal is split because 'b' is a hex digit and would otherwise become part of the escape.
  EXPECT_EQ(s.find(Utf8String("\xA9"
                              "b"),
                   0),
            2u);
  // The order within the set does not matter: C3 at index 1 comes first in the text.
  EXPECT_EQ(s.find_first_of(Utf8String("\xA9\xC3"), 0), 1u);
  EXPECT_EQ(s.find_last_not_of(Utf8String("\xA9\xC3"
                                          "b"),
                               kNpos),
            0u);
}

TEST(StringSearchWideTest, SearchesCodePoints) {
  const WideString lib(L"lib.so");
  EXPECT_EQ(lib.find(L'.', 0), 3u);
  // With a 4-byte wchar_t each code point is one element, so the emoji stand at 2 and 4 and each
  // takes one position.
  const WideString s(L"x\u00e9\U0001F600y\U0001F600");
  EXPECT_EQ(s.find(L'\U0001F600', 0), 2u);
  EXPECT_EQ(s.rfind(WideString(L"\U0001F600"), kNpos), 4u);
  EXPECT_EQ(s.find_first_not_of(WideString(L"x\u00e9"), 0), 2u);
  // Values that share their low bytes are different elements.
  const WideString t(L"\u0141\u0041");
  // U+0141 ends in the byte 41 too, so a comparison of low bytes alone would wrongly answer 0.
  EXPECT_EQ(t.find(L'\u0041', 0), 1u);
  // U+0241 shares its low byte with both elements and must match neither.
  EXPECT_EQ(t.rfind(WideString(L"\u0241"), kNpos), kNpos);
}

}  // namespace
