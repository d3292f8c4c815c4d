// Tests of the StringBase comparisons: three-way with and without case, the relational
// operators (which ignore case), and the comparison of a substring.
#include "qv/kep/StringBase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>

#include "qv/kep/Exception.h"
#include "test_support.h"

namespace {

using qv::kep::test_support::Make;
using qv::kep::test_support::ScopedLocale;

using qv::kep::AsciiString;
using qv::kep::LocaleString;
using qv::kep::Utf8String;
using qv::kep::WideString;
using qv::kep::exception::InvalidSequence;
using qv::kep::exception::OutOfRange2;

constexpr uint32_t kNpos = 0xFFFFFFFFu;

int Sign(int32_t v) {
  return (v > 0) - (v < 0);
}

template <typename S>
class StringCompareTest : public ::testing::Test {};

using Instances = ::testing::Types<LocaleString, AsciiString, Utf8String, WideString>;
TYPED_TEST_SUITE(StringCompareTest, Instances);

struct SignCase {
  const char* left;
  const char* right;
  int exact;   // sign of compare
  int folded;  // sign of compare_nocase
};

// ASCII texts order the same way in every instance.
TYPED_TEST(StringCompareTest, ThreeWaySignsAgreeForStringsAndArrays) {
  const SignCase cases[] =
      {
          {"abc", "abd", -1, -1}, {"abc", "ab", 1, 1},   {"ab", "abc", -1, -1},
          {"abc", "abc", 0, 0},   {"", "", 0, 0},        {"", "a", -1, -1},
          {"a", "", 1, 1},        {"ABC", "abc", -1, 0}, {"abc", "ABD", 1, -1},
          {"Path", "PATH", 1, 0}, {"a_b", "A^B", 1, 1},  // '_' (0x5F) after '^' (0x5E)
          {"[", "a", -1, 1},  // '[' (0x5B) before 'a', after 'A' once folded
      };
  for (const SignCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    const TypeParam left = Make<TypeParam>(c.left);
    const TypeParam right = Make<TypeParam>(c.right);
    EXPECT_EQ(Sign(left.compare(right)), c.exact);
    EXPECT_EQ(Sign(left.compare(right.c_str())), c.exact);
    EXPECT_EQ(Sign(left.compare_nocase(right)), c.folded);
    EXPECT_EQ(Sign(left.compare_nocase(right.c_str())), c.folded);
    // The relational operators ignore case.
    EXPECT_EQ(left == right, c.folded == 0);
    EXPECT_EQ(left != right, c.folded != 0);
    EXPECT_EQ(left < right, c.folded < 0);
    EXPECT_EQ(left > right, c.folded > 0);
    EXPECT_EQ(left == right.c_str(), c.folded == 0);
    EXPECT_EQ(left != right.c_str(), c.folded != 0);
    EXPECT_EQ(left < right.c_str(), c.folded < 0);
    EXPECT_EQ(left > right.c_str(), c.folded > 0);
  }
}

TYPED_TEST(StringCompareTest, NullArrayIsTheEmptyText) {
  using Element = typename TypeParam::value_type;
  const Element* const null = nullptr;
  EXPECT_GT(Make<TypeParam>("abc").compare(null), 0);
  EXPECT_EQ(TypeParam().compare(null), 0);
  EXPECT_GT(Make<TypeParam>("abc").compare_nocase(null), 0);
  EXPECT_EQ(TypeParam().compare_nocase(null), 0);
  EXPECT_TRUE(TypeParam() == null);
  EXPECT_TRUE(Make<TypeParam>("a") > null);
}

TYPED_TEST(StringCompareTest, StringsCompareInFullButArraysStopAtNul) {
  const TypeParam ab = Make<TypeParam>("a\0b", 3);
  const TypeParam ac = Make<TypeParam>("a\0c", 3);
  EXPECT_LT(ab.compare(ac), 0);
  EXPECT_LT(ab.compare_nocase(ac), 0);
  EXPECT_TRUE(ab != ac);
  // Against an array both texts end at their first NUL.
  EXPECT_EQ(ab.compare(ac.c_str()), 0);
  EXPECT_EQ(ab.compare_nocase(ac.c_str()), 0);
  EXPECT_TRUE(ab == ac.c_str());
  // A string and its prefix up to the NUL differ as ranges.
  EXPECT_GT(ab.compare(Make<TypeParam>("a")), 0);
}

TYPED_TEST(StringCompareTest, SubstringComparisonIgnoresCase) {
  using Element = typename TypeParam::value_type;
  const TypeParam s = Make<TypeParam>("Hello World");
  const TypeParam world = Make<TypeParam>("WORLD");
  const Element* const w = world.c_str();
  EXPECT_EQ(s.compare_nocase(6, 5, w, kNpos), 0);
  EXPECT_EQ(s.compare_nocase(6, kNpos, w, kNpos), 0);
  // The part is cut at the end like the substring constructor, even where position plus
  // count does not fit in 32 bits.
  EXPECT_EQ(s.compare_nocase(6, 0xFFFFFFFEu, w, kNpos), 0);
  EXPECT_GT(s.compare_nocase(6, 5, w, 3), 0);       // "World" against "WOR"
  EXPECT_LT(s.compare_nocase(0, 5, w, kNpos), 0);   // "Hello" against "WORLD"
  EXPECT_LT(s.compare_nocase(11, 5, w, kNpos), 0);  // the empty text at the end
  EXPECT_EQ(s.compare_nocase(11, 0, nullptr, kNpos), 0);
  const TypeParam nul = Make<TypeParam>("x\0y", 3);
  EXPECT_EQ(Make<TypeParam>("ax\0yb", 5).compare_nocase(1, 3, nul.c_str(), 3), 0);
  try {
    s.compare_nocase(12, 0, w, kNpos);
    ADD_FAILURE() << "no OutOfRange2 raised";
  } catch (const OutOfRange2& e) {
    EXPECT_EQ(e.line, 699);
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, "qv/kep/StringBase");
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
}

// LocaleString and AsciiString compare bytes, unsigned, with the exact differences.
template <typename S>
class NarrowCompareTest : public ::testing::Test {};
using NarrowInstances = ::testing::Types<LocaleString, AsciiString>;
TYPED_TEST_SUITE(NarrowCompareTest, NarrowInstances);

TYPED_TEST(NarrowCompareTest, RangeComparisonGivesTheByteOrLengthDifference) {
  struct ValueCase {
    const char* left;
    uint32_t leftCount;
    const char* right;
    uint32_t rightCount;
    int32_t exact;
    int32_t folded;
  };
  const ValueCase cases[] = {
      {"ABC", 3, "abc", 3, -32, 0},  // 0x41 - 0x61
      {"abc", 3, "ABC", 3, 32, 0},
      {"abcde", 5, "ab", 2, 3, 3},  // lengths
      {"ab", 2, "ABCDE", 5, 32, -3},
      {"\xE9", 1, "A", 1, 0xE9 - 0x41, 0xE9 - 0x41},  // bytes are unsigned
      {"a\0b", 3, "a\0c", 3, -1, -1},
      {"a\0", 2, "a", 1, 1, 1},
  };
  const ScopedLocale locale("C", ScopedLocale::kOptional);
  ASSERT_TRUE(locale.ok());
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.left, c.leftCount) + " vs " + std::string(c.right, c.rightCount));
    const TypeParam left(c.left, c.leftCount);
    const TypeParam right(c.right, c.rightCount);
    EXPECT_EQ(left.compare(right), c.exact);
    EXPECT_EQ(left.compare_nocase(right), c.folded);
  }
}

TYPED_TEST(NarrowCompareTest, ArrayComparisonIgnoringCaseGivesTheFoldedDifference) {
  const ScopedLocale locale("C", ScopedLocale::kOptional);
  ASSERT_TRUE(locale.ok());
  EXPECT_EQ(TypeParam("abc").compare_nocase("ABD"), 'C' - 'D');
  EXPECT_EQ(TypeParam("ab").compare_nocase("ABC"), 0 - 'C');  // this text ends first
  EXPECT_EQ(TypeParam("abc").compare_nocase("AB"), 'C' - 0);  // the other ends first
  EXPECT_EQ(TypeParam("\xE9").compare_nocase("a"), 0xE9 - 'A');
  EXPECT_GT(TypeParam("\xE9").compare("a"), 0);
  EXPECT_LT(TypeParam("abc").compare("abd"), 0);
  EXPECT_GT(TypeParam("abc").compare("ab"), 0);
}

TEST(WideCompareTest, ComparesElementsAsWideValues) {
  EXPECT_TRUE(WideString(L".") == L".");
  EXPECT_TRUE(WideString(L".") == WideString(L"."));
  EXPECT_EQ(WideString(L"Path").compare_nocase(WideString(L"PATH")), 0);
  EXPECT_EQ(WideString(L"Path").compare_nocase(L"PATH"), 0);
  EXPECT_NE(WideString(L"Path").compare(L"PATH"), 0);
  // Code points beyond 16 bits order by value.
  EXPECT_GT(WideString(L"\U0001F600").compare(WideString(L"\uFFFF")), 0);
  EXPECT_LT(WideString(L"\uFFFF").compare(L"\U0001F600"), 0);
  EXPECT_GT(WideString(L"\U0001F600").compare_nocase(L"\uFFFF"), 0);
  // Range length difference in elements.
  EXPECT_EQ(WideString(L"a\U0001F600\U0001F600").compare(WideString(L"a")), 2);
  EXPECT_EQ(WideString(L"a").compare_nocase(WideString(L"A\U0001F600\U0001F600")), -2);
}

TEST(WideCompareTest, FoldingFollowsTheProcessLocale) {
  const WideString lower(L"caf\u00e9");
  const WideString upper(L"CAF\u00c9");
  {
    const ScopedLocale locale("C", ScopedLocale::kOptional);
    ASSERT_TRUE(locale.ok());
    EXPECT_NE(lower.compare_nocase(upper), 0);
    EXPECT_NE(lower.compare_nocase(upper.c_str()), 0);
    EXPECT_TRUE(lower != upper);
  }
  {
    const ScopedLocale locale("C.UTF-8", ScopedLocale::kOptional);
    if (!locale.ok()) {
      GTEST_SKIP() << "no C.UTF-8 locale";
    }
    EXPECT_EQ(lower.compare_nocase(upper), 0);
    EXPECT_EQ(lower.compare_nocase(upper.c_str()), 0);
    EXPECT_TRUE(lower == upper);
    EXPECT_NE(lower.compare(upper), 0);
  }
}

TEST(Utf8CompareTest, EndResultCountsBytesLeft) {
  EXPECT_EQ(Utf8String("ab").compare(Utf8String("a")), 1);
  EXPECT_EQ(Utf8String("a\xC3\xA9").compare(Utf8String("a")), 2);
  EXPECT_EQ(Utf8String("a\xC3\xA9").compare("a"), 2);
  EXPECT_EQ(Utf8String("a").compare("a\xF0\x9F\x98\x80"), -4);
  EXPECT_EQ(Utf8String("A").compare_nocase(Utf8String("a\xC3\xA9")), -2);
  EXPECT_EQ(Utf8String("\xC3\xA9").compare(Utf8String("\xC3\xA9")), 0);
}

TEST(Utf8CompareTest, OrdersByCodePoint) {
  // U+FFFF (EF BF BF) before U+1F600 (F0 9F 98 80); U+00E9 after 'z'.
  EXPECT_LT(Utf8String("\xEF\xBF\xBF").compare(Utf8String("\xF0\x9F\x98\x80")), 0);
  EXPECT_GT(Utf8String("\xC3\xA9").compare("z"), 0);
  EXPECT_GT(Utf8String("\xC3\xA9").compare_nocase("Z"), 0);
}

TEST(Utf8CompareTest, FoldingAlwaysUsesTheClassicLocale) {
  for (const char* name : {"C", "C.UTF-8"}) {
    const ScopedLocale locale(name, ScopedLocale::kOptional);
    if (!locale.ok()) {
      continue;
    }
    SCOPED_TRACE(name);
    EXPECT_EQ(Utf8String("a").compare_nocase(Utf8String("A")), 0);
    EXPECT_EQ(Utf8String("Hello").compare_nocase("hELLO"), 0);
    EXPECT_TRUE(Utf8String("a") == "A");
    // Only a to z fold in the "C" locale: U+00E9 and U+00C9 stay apart.
    EXPECT_NE(Utf8String("caf\xC3\xA9").compare_nocase(Utf8String("CAF\xC3\x89")), 0);
    EXPECT_TRUE(Utf8String("caf\xC3\xA9") != "CAF\xC3\x89");
  }
}

TEST(Utf8CompareTest, FoldingIgnoresTheGlobalCppLocale) {
  std::locale wide;
  try {
    wide = std::locale("C.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const std::locale previous = std::locale::global(wide);
  // Under C.UTF-8 U+00E9 and U+00C9 are a case pair; the classic locale keeps them apart.
  const int32_t accented = Utf8String("caf\xC3\xA9").compare_nocase(Utf8String("CAF\xC3\x89"));
  const int32_t plain = Utf8String("Hello").compare_nocase("hELLO");
  std::locale::global(previous);
  std::setlocale(LC_ALL, previousC.c_str());
  EXPECT_NE(accented, 0);
  EXPECT_EQ(plain, 0);
}

TEST(Utf8CompareTest, MalformedTextRaisesUnlessADifferenceComesFirst) {
  const Utf8String bad("\xC3\x28");
  EXPECT_THROW(bad.compare(Utf8String("\xC3\x28")), InvalidSequence);
  EXPECT_THROW(bad.compare(Utf8String("a")), InvalidSequence);
  EXPECT_THROW(bad.compare("b"), InvalidSequence);
  // Nothing is decoded once either text has run out.
  EXPECT_EQ(bad.compare(Utf8String()), 2);
  EXPECT_THROW(bad.compare_nocase("x"), InvalidSequence);
  EXPECT_THROW(Utf8String("x").compare(bad), InvalidSequence);
  // A sequence cut by the end of its range.
  EXPECT_THROW(Utf8String("\xC3").compare(Utf8String("a")), InvalidSequence);
  // A difference before the malformed part ends the comparison.
  EXPECT_LT(Utf8String("a\xC3\x28").compare(Utf8String("b\xC3\x28")), 0);
  EXPECT_GT(Utf8String("b\xFF").compare_nocase("A\xFF"), 0);
}

}  // namespace
