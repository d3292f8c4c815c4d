// Tests of StringBase storage, construction, assignment, append and access.
#include "qv/kep/StringBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "qv/kep/Exception.h"
#include "test_support.h"

namespace qv::kep {
namespace {

using test_support::Make;
using test_support::Text;

// A string of the given length and capacity, holding 'x' elements.
template <class S>
S WithCapacity(uint32_t length, uint32_t capacity) {
  // Room is reserved before the append, so the text fits and the doubling of append does not set
  // in. The length must therefore not exceed the capacity, or the result has twice the length as
  // its capacity.
  S s;
  s.reserve(capacity);
  s.append(length, static_cast<typename S::value_type>('x'));
  return s;
}

template <class S>
class StringBaseTyped : public ::testing::Test {};

using Instances = ::testing::Types<LocaleString, AsciiString, Utf8String, WideString>;
TYPED_TEST_SUITE(StringBaseTyped, Instances);

TYPED_TEST(StringBaseTyped, DefaultStringIsEmptyAndTerminated) {
  TypeParam s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_TRUE(s.empty());
  // A capacity of 0 must still give a readable terminator, so callers can use c_str() without
  // testing for an empty string.
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_EQ(s.c_str()[0], 0);
  EXPECT_EQ(s.begin(), s.end());
}

TYPED_TEST(StringBaseTyped, NullTextConstructsAssignsAndAppendsNothing) {
  using E = typename TypeParam::value_type;
  // A typed pointer selects the overloads that take element text.
  const E* null = nullptr;
  TypeParam fromNull(null);
  EXPECT_TRUE(fromNull.empty());
  TypeParam s = Make<TypeParam>("abc");
  s.append(null);
  // The count of 5 is ignored for a null pointer; nothing is read.
  s.append(null, 5);
  s += null;
  EXPECT_EQ(Text(s), "abc");
  // Null counts as empty text: append leaves the string as it was, while assign and = empty it.
  s.assign(null);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.c_str()[0], 0);
  s = Make<TypeParam>("abc");
  s = null;
  EXPECT_TRUE(s.empty());
}

TYPED_TEST(StringBaseTyped, ConstructionAllocatesExactly) {
  using E = typename TypeParam::value_type;
  const TypeParam source = Make<TypeParam>("hello");
  // Points into the buffer of source, which lives until the test ends, so the lambdas below may
  // read through it.
  const E* text = source.c_str();
  struct Case {
    const char* name;
    // Holds the construction back until the loop runs it under the trace of its name.
    std::function<TypeParam()> make;
    const char* expected;
  };
  const Case cases[] = {
      {"copy", [&] { return TypeParam(source); }, "hello"},
      {"pointer and count", [&] { return TypeParam(text + 1, 3); }, "ell"},
      {"first and last", [&] { return TypeParam(text, text + 2); }, "he"},
      {"terminated array", [&] { return TypeParam(text); }, "hello"},
      {"two strings", [&] { return TypeParam(source, Make<TypeParam>("!!")); }, "hello!!"},
      {"two empty strings", [&] { return TypeParam(TypeParam(), TypeParam()); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam s = c.make();
    EXPECT_EQ(Text(s), c.expected);
    // Constructors leave no margin: "hello" with "!!" has a capacity of 7, not 14.
    EXPECT_EQ(s.capacity(), s.size());
    EXPECT_EQ(s[s.size()], 0);
  }
}

TYPED_TEST(StringBaseTyped, EmbeddedNulIsCountedAndTerminatedArrayStopsAtIt) {
  using E = typename TypeParam::value_type;
  // This array has no terminator of its own; the string must add one at index 3.
  const E raw[] = {'a', 0, 'b'};
  TypeParam s(raw, 3);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], static_cast<E>('b'));
  EXPECT_EQ(s[3], 0);
  // Without a count the text ends at the first zero, at index 1, so one element is taken.
  EXPECT_EQ(TypeParam(s.c_str()).size(), 1u);
}

TYPED_TEST(StringBaseTyped, AssignmentFollowsTheFitRule) {
  // The length assigned to a string of capacity 100 and the capacity expected afterwards.
  struct Case {
    uint32_t assigned;
    uint32_t capacity;
  };
  // Kept while capacity <= 2 * needed, else exactly the needed size.
  const Case cases[] = {{3, 3},     {49, 49},   {50, 100},  {60, 100},
                        {100, 100}, {101, 101}, {200, 200}, {0, 0}};
  // As long as the largest row, so each assigned count reads existing elements.
  const TypeParam source = WithCapacity<TypeParam>(200, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assigned);
    // From capacity 100, assigning 50 keeps the buffer because 100 <= 2 * 50, while 49 shrinks it
    // because 100 > 98. Growing to 101 is exact as well, without the margin that append adds.
    TypeParam s = WithCapacity<TypeParam>(10, 100);
    ASSERT_EQ(s.capacity(), 100u);
    s.assign(source.c_str(), c.assigned);
    EXPECT_EQ(s.size(), c.assigned);
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(s[c.assigned], 0);
  }
}

TYPED_TEST(StringBaseTyped, ReserveGrowsOnlyAndKeepsTheText) {
  TypeParam big = WithCapacity<TypeParam>(5, 20);
  // A request below the current capacity changes nothing; reserve does not shrink.
  big.reserve(10);
  EXPECT_EQ(big.capacity(), 20u);
  TypeParam s = Make<TypeParam>("abc");
  // A growing reserve allocates exactly what was asked, unlike append.
  s.reserve(30);
  EXPECT_EQ(s.capacity(), 30u);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s[3], 0);
}

TYPED_TEST(StringBaseTyped, AppendGrowsToTwiceTheRequiredLength) {
  struct Case {
    uint32_t length;
    uint32_t capacity;
    uint32_t appended;
    uint32_t expectedCapacity;
  };
  // Growth doubles the required length and not the old capacity: 10 + 5 exceeds 14, so the row
  // ends at 2 * 15 = 30 and not at 28.
  const Case cases[] = {
      {0, 0, 1, 2},     // one element onto the default string
      {10, 10, 5, 30},  // full: twice length + k
      {10, 20, 5, 20},  // room enough: nothing moves
      {10, 15, 5, 15},  // exactly enough room
      {10, 14, 5, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << "/" << c.capacity << "+" << c.appended);
    TypeParam s = WithCapacity<TypeParam>(c.length, c.capacity);
    ASSERT_EQ(s.capacity(), c.capacity);
    const auto* before = s.c_str();
    s.append(c.appended, static_cast<typename TypeParam::value_type>('y'));
    EXPECT_EQ(s.size(), c.length + c.appended);
    EXPECT_EQ(s.capacity(), c.expectedCapacity);
    EXPECT_EQ(s[s.size() - 1], static_cast<typename TypeParam::value_type>('y'));
    EXPECT_EQ(s[s.size()], 0);
    // The address is compared only when there was room enough. After growth the buffer may or may
    // not have moved, so nothing is expected of it then.
    if (c.expectedCapacity == c.capacity) {
      EXPECT_EQ(s.c_str(), before);
    }
  }
}

TYPED_TEST(StringBaseTyped, AppendForms) {
  using E = typename TypeParam::value_type;
  const TypeParam hello = Make<TypeParam>("hello");
  struct Case {
    const char* name;
    std::function<void(TypeParam&)> op;
    const char* expected;
  };
  // A part is cut to what the source holds: from 3 with count 100 only "lo" is appended. Position
  // 5 equals the length, so it is legal and appends nothing.
  const Case cases[] = {
      {"part from 2 to the end", [&](TypeParam& s) { s.append(hello, 2, TypeParam::npos); },
       ">llo"},
      {"part 1, 2", [&](TypeParam& s) { s.append(hello, 1, 2); }, ">el"},
      {"part cut at the end", [&](TypeParam& s) { s.append(hello, 3, 100); }, ">lo"},
      {"part at the end", [&](TypeParam& s) { s.append(hello, 5, 1); }, ">"},
      {"whole string", [&](TypeParam& s) { s.append(hello); }, ">hello"},
      {"+= string", [&](TypeParam& s) { s += hello; }, ">hello"},
      {"pointer and count", [&](TypeParam& s) { s.append(hello.c_str(), 2); }, ">he"},
      {"terminated array", [&](TypeParam& s) { s.append(hello.c_str()); }, ">hello"},
      {"+= terminated array", [&](TypeParam& s) { s += hello.c_str(); }, ">hello"},
      {"copies", [&](TypeParam& s) { s.append(3, static_cast<E>('z')); }, ">zzz"},
      {"no copies", [&](TypeParam& s) { s.append(0, static_cast<E>('z')); }, ">"},
      {"push_back", [&](TypeParam& s) { s.push_back(static_cast<E>('!')); }, ">!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading ">" shows that the earlier text survives the append.
    TypeParam s = Make<TypeParam>(">");
    c.op(s);
    EXPECT_EQ(Text(s), c.expected);
    EXPECT_EQ(s[s.size()], 0);
  }
}

TYPED_TEST(StringBaseTyped, StringAppendedToItselfDoublesItsText) {
  // The first append needs 4 elements and grows the capacity from 2 to 8; the second needs exactly
  // 8 and is done in place. Both paths thus meet a source that is the string itself.
  TypeParam s = Make<TypeParam>("ab");
  s.append(s);
  EXPECT_EQ(Text(s), "abab");
  s += s;
  EXPECT_EQ(Text(s), "abababab");
  TypeParam t = Make<TypeParam>("ab");
  t.append(t.c_str(), 1);
  EXPECT_EQ(Text(t), "aba");
}

// Growth moves the buffer (under AddressSanitizer every reallocation does), so a source
// inside it must be read from where it lies after growth.
TYPED_TEST(StringBaseTyped, AppendOfRangeInsideOwnBufferReadsItAfterGrowth) {
  TypeParam s = Make<TypeParam>("hello world");
  // Without spare room the append has to grow the buffer, which is the case under test.
  ASSERT_EQ(s.capacity(), s.size());
  s.append(s.c_str() + 6, 5);
  EXPECT_EQ(Text(s), "hello worldworld");
  TypeParam t = Make<TypeParam>("abcdef");
  t.append(t, 2, 3);
  EXPECT_EQ(Text(t), "abcdefcde");
  TypeParam u = Make<TypeParam>("xyz");
  // An empty range at the end of its own text is legal and adds nothing.
  u.append(u, 3, TypeParam::npos);
  EXPECT_EQ(Text(u), "xyz");
}

TYPED_TEST(StringBaseTyped, AssignOfRangeInsideOwnBufferReadsItBeforeTheBufferMoves) {
  // Offset and count select the part of "hello world" that is assigned back to the same string.
  struct Case {
    uint32_t offset;
    uint32_t count;
    const char* expected;
    uint32_t capacity;
  };
  // The buffer of 11 shrinks for 5 elements because 11 > 10, so the source must be read before the
  // old buffer goes. For 8 elements 11 <= 16 holds, and the text moves down over itself.
  const Case cases[] = {
      {6, 5, "world", 5},         // the fit rule shrinks the buffer
      {2, 8, "llo worl", 11},     // the buffer stays: moved down in place
      {1, 10, "ello world", 11},  // overlapping ranges
      {11, 0, "", 0},             // empty range at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TypeParam s = Make<TypeParam>("hello world");
    s.assign(s.c_str() + c.offset, c.count);
    EXPECT_EQ(Text(s), c.expected);
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(s[s.size()], 0);
  }
}

TYPED_TEST(StringBaseTyped, AssignOfOwnBeginTruncatesToTheCount) {
  TypeParam s = Make<TypeParam>("hello");
  // The source already starts at the right place, but the length, the terminator and the fit rule
  // still have to be applied: 5 > 2 * 2 shrinks the buffer to 2.
  s.assign(s.c_str(), 2);
  EXPECT_EQ(Text(s), "he");
  EXPECT_EQ(s.capacity(), 2u);
  EXPECT_EQ(s[2], 0);

  TypeParam kept = WithCapacity<TypeParam>(5, 6);
  kept.assign(kept.c_str(), 3);  // 6 <= 2 * 3: the buffer stays
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.capacity(), 6u);
  EXPECT_EQ(kept[3], 0);
}

TYPED_TEST(StringBaseTyped, AssignOfItselfChangesNothing) {
  // The fit rule would shrink 100 to 3, so the unchanged buffer shows that self-assignment skips
  // it. This holds for the pointer form too when it names the whole text.
  TypeParam s = WithCapacity<TypeParam>(3, 100);
  const auto* buffer = s.c_str();
  s = s;
  s.assign(s);
  s.assign(s.c_str(), s.size());
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_EQ(Text(s), "xxx");
  EXPECT_EQ(s.capacity(), 100u);
}

TYPED_TEST(StringBaseTyped, ConcatenationCapacities) {
  using E = typename TypeParam::value_type;
  const TypeParam ab = Make<TypeParam>("ab");
  const TypeParam c = Make<TypeParam>("c");
  // Adding an element or a terminated array ends at 2 * 3 = 6, the growth rule of append. Adding a
  // string ends at exactly 3, like the constructor from two strings.
  const TypeParam withElement = ab + static_cast<E>('c');
  EXPECT_EQ(Text(withElement), "abc");
  EXPECT_EQ(withElement.capacity(), 6u);
  const TypeParam withString = ab + c;
  EXPECT_EQ(Text(withString), "abc");
  EXPECT_EQ(withString.capacity(), 3u);
  const TypeParam withArray = ab + c.c_str();
  EXPECT_EQ(Text(withArray), "abc");
  EXPECT_EQ(withArray.capacity(), 6u);
  EXPECT_EQ(Text(ab), "ab");
}

TYPED_TEST(StringBaseTyped, SwapExchangesTextsAndCapacities) {
  TypeParam a = Make<TypeParam>("one");
  // Different capacities show that each buffer travels with its text and is not refitted.
  TypeParam b = WithCapacity<TypeParam>(2, 9);
  a.swap(b);
  EXPECT_EQ(Text(a), "xx");
  EXPECT_EQ(a.capacity(), 9u);
  EXPECT_EQ(Text(b), "one");
  EXPECT_EQ(b.capacity(), 3u);
}

TYPED_TEST(StringBaseTyped, WritableAccessChangesTheText) {
  using E = typename TypeParam::value_type;
  TypeParam s = Make<TypeParam>("abc");
  s[1] = static_cast<E>('X');
  *s.begin() = static_cast<E>('Y');
  EXPECT_EQ(Text(s), "YXc");
  EXPECT_EQ(s.end() - s.begin(), 3);
  EXPECT_EQ(s.data(), s.c_str());
}

TYPED_TEST(StringBaseTyped, AppendOfPartBeyondTheOtherLengthRaisesOffsetError) {
  const TypeParam other = Make<TypeParam>("abc");
  TypeParam s = Make<TypeParam>("keep");
  // 4 is the first position beyond "abc". npos is refused as well, since it has a meaning only as
  // a count.
  for (uint32_t position : {4u, 100u, TypeParam::npos}) {
    SCOPED_TRACE(position);
    try {
      s.append(other, position, 1);
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::OutOfRange2& e) {
      EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
      EXPECT_EQ(e.line, 521);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/StringBase");
    }
    // The position is checked before the target changes.
    EXPECT_EQ(Text(s), "keep");
  }
  // The string as its own source gets the same check, even for a count of 0, and the error can be
  // caught as the plain OutOfRange.
  EXPECT_THROW(s.append(s, 5, 0), exception::OutOfRange);
}

// ---- Size limits: every buffer size is checked before anything changes ---------------

struct LimitCase {
  const char* name;
  std::function<void()> op;
  // Tells which check must refuse the size: 125 for a 32-bit sum that wraps, 163 for a wide byte
  // count that does not fit.
  int32_t line;
};

void ExpectOutOfRange(const LimitCase& c) {
  // Names the row in the failure output, as the rows share one check.
  SCOPED_TRACE(c.name);
  test_support::ExpectRaise<exception::OutOfRange>(c.op, "qv/kep/SafeInteger", c.line);
}

TEST(StringBaseTest, ConstructionBeyondTheLimitsRaisesBeforeReading) {
  // The pointers are never read: the size is refused first.
  static const char narrow[] = "x";
  // Static storage lets the lambdas below use both arrays without capturing them.
  static const wchar_t wide[] = L"x";
  const LimitCase cases[] = {
      {"narrow count 0xFFFFFFFF", [] { LocaleString s(narrow, 0xFFFFFFFFu); }, 125},
      {"wide count 0x3FFFFFFF", [] { WideString s(wide, 0x3FFFFFFFu); }, 163},
      {"wide count 0xFFFFFFFF", [] { WideString s(wide, 0xFFFFFFFFu); }, 125},
  };
  for (const LimitCase& c : cases) {
    ExpectOutOfRange(c);
  }
}

TEST(StringBaseTest, OversizedAssignReserveAndAppendLeaveTheStringUnchanged) {
  // One-element arrays are enough, because the huge counts must be refused before the text is
  // read.
  static const char narrow[] = "x";
  static const wchar_t wide[] = L"x";
  // All rows work on these two strings, so a row that changed one would also fail the rows after
  // it.
  LocaleString s("abc");
  WideString w(L"abc");
  // With 3 elements present, appending 0xFFFFFFFD narrow ones fits 32 bits only without the
  // terminator. Reserving 0x40000000 wide ones needs 0x40000001 * 4 bytes with the terminator,
  // which would wrap to a block of 4 bytes.
  const LimitCase cases[] = {
      {"narrow assign", [&] { s.assign(narrow, 0xFFFFFFFFu); }, 125},
      {"wide assign", [&] { w.assign(wide, 0x3FFFFFFFu); }, 163},
      {"narrow reserve", [&] { s.reserve(0xFFFFFFFFu); }, 125},
      {"wide reserve", [&] { w.reserve(0x3FFFFFFFu); }, 163},
      {"wide reserve wrapping to a small block", [&] { w.reserve(0x40000000u); }, 163},
      {"narrow append past 32 bits", [&] { s.append(0xFFFFFFFEu, 'x'); }, 125},
      {"narrow append pointer past 32 bits", [&] { s.append(narrow, 0xFFFFFFFDu); }, 125},
      {"wide append past the wide limit", [&] { w.append(0x3FFFFFFDu, L'x'); }, 163},
      {"wide append past 32 bits", [&] { w.append(0xFFFFFFFEu, L'x'); }, 125},
  };
  for (const LimitCase& c : cases) {
    ExpectOutOfRange(c);
    // Checked after each row, so the failure output names the operation that did the damage.
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.capacity(), 3u);
    EXPECT_STREQ(w.c_str(), L"abc");
    EXPECT_EQ(w.capacity(), 3u);
  }
}

TEST(StringBaseTest, LocaleStringTakesAnAsciiStringsBytes) {
  const AsciiString ascii("plain text");
  const LocaleString locale(ascii);
  EXPECT_STREQ(locale.c_str(), "plain text");
  EXPECT_EQ(locale.capacity(), 10u);
  // The bytes are copied into a buffer of its own, so neither string depends on the lifetime of
  // the other.
  EXPECT_NE(locale.c_str(), ascii.c_str());
}

TEST(StringBaseTest, FromPointerPairAndIndexAtLength) {
  const char text[] = "range";
  // The second pointer is exclusive: indices 1 to 3 of "range" give "ang".
  LocaleString s(text + 1, text + 4);
  EXPECT_STREQ(s.c_str(), "ang");
  EXPECT_EQ(s[3], '\0');
  WideString w(L"wide");
  // The index equal to the length is legal and reads the terminator.
  EXPECT_EQ(w[4], L'\0');
  // The wide limits in these tests, such as 0x3FFFFFFF, hold only for elements of 4 bytes.
  EXPECT_EQ(sizeof(wchar_t), 4u);
}

}  // namespace
}  // namespace qv::kep
