// Tests of the StringBase editing members: erase, clear, resize, replace, substrings, copy
// out and the fill constructor, with their offset errors.
#include "qv/kep/StringBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "qv/kep/Exception.h"
#include "test_support.h"

namespace {

using qv::kep::test_support::El;
using qv::kep::test_support::Make;
using qv::kep::test_support::Text;

using qv::kep::AsciiString;
using qv::kep::LocaleString;
using qv::kep::Utf8String;
using qv::kep::WideString;
using qv::kep::exception::BoundExceeded;
using qv::kep::exception::BoundExceeded2;
using qv::kep::exception::OutOfRange;
using qv::kep::exception::OutOfRange2;

// Runs the editing members of StringBase on its four instances and checks text, terminator and
// exact capacity after an edit, because the rule for keeping or shrinking the buffer is part of
// the contract. Typed tests build a subject with Make or WithCapacity, edit it and read it back as
// a std::string through Text. Failing calls go through ExpectOffsetError or ExpectSizeError, which
// pin the exception type, the raising unit and its line number. Tests share no strings, so their
// order does not matter.
constexpr uint32_t kNpos = 0xFFFFFFFFu;
// Compared character for character with the file name in the exception, so it has no extension and
// must match what the raising code reports.
constexpr char kUnit[] = "qv/kep/StringBase";
constexpr char kSafeIntegerUnit[] = "qv/kep/SafeInteger";
constexpr char kOffsetText[] = "Out of range: String offset out of range";
constexpr char kTooLargeText[] =
    "A request was made that would exceed the bounds: Resulting string too large";

// A string holding `text` in a buffer of the given capacity.
template <typename S>
S WithCapacity(const char* text, uint32_t capacity) {
  // The text goes in first and reserve only grows, so a capacity below the text length has no
  // effect.
  S s = Make<S>(text);
  s.reserve(capacity);
  // Copying a string allocates exactly its length, so the reserved capacity reaches the caller
  // only when this return does not go through the copy constructor.
  return s;
}

// Empty fixture: it only gives TYPED_TEST a template, so that each test body runs once per listed
// instance.
template <typename S>
class StringEditTest : public ::testing::Test {};

using Instances = ::testing::Types<LocaleString, AsciiString, Utf8String, WideString>;
TYPED_TEST_SUITE(StringEditTest, Instances);

// Runs `operation`, which must raise OutOfRange2 from the string unit at `line`.
template <typename Operation>
void ExpectOffsetError(Operation operation, int32_t line) {
  // The failure line is reached only if the operation returns normally. An exception of another
  // type passes through the handler and GoogleTest reports it against the running test.
  try {
    operation();
    ADD_FAILURE() << "no OutOfRange2 raised";
  } catch (const OutOfRange2& e) {
    EXPECT_EQ(e.line, line);
    // A failed ASSERT returns from this helper only, not from the calling test, and it needs the
    // void return type.
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, kUnit);
    EXPECT_STREQ(e.what(), kOffsetText);
    // The "too large" error in StringBaseLimits_test.cpp carries this same code, so type and
    // message, not the code, tell the two apart.
    EXPECT_EQ(e.GetCode(), 0x8ABC7007u);
  }
}

// Runs `operation`, which must raise the plain OutOfRange of the checked arithmetic.
template <typename Operation>
void ExpectSizeError(Operation operation, int32_t line) {
  try {
    operation();
    ADD_FAILURE() << "no OutOfRange raised";
  } catch (const OutOfRange2&) {
    // This handler has to stand before the next one: an OutOfRange2 is also an OutOfRange, so in
    // the other order an offset error would be checked as a size error.
    ADD_FAILURE() << "offset error instead of a size error";
  } catch (const OutOfRange& e) {
    // The line tells which check failed: 125 when a 32-bit sum wraps, 163 when the byte count of
    // wide elements does not fit.
    EXPECT_EQ(e.line, line);
    ASSERT_NE(e.file, nullptr);
    EXPECT_STREQ(e.file, kSafeIntegerUnit);
    EXPECT_STREQ(e.what(), "Out of range");
  }
}

// One erase call and the whole text expected after it. The text is narrow here and Make converts
// it for each instance.
struct EraseCase {
  const char* text;
  uint32_t pos;
  uint32_t count;
  const char* result;
};

TYPED_TEST(StringEditTest, EraseRemovesTheElementsThatExist) {
  // The count is cut to what follows the position: from 3 in "hello" only 2 of the requested 100
  // exist, leaving "hel". Position 5, the length itself, is legal and removes nothing.
  const EraseCase cases[] = {
      {"hello", 1, 2, "hlo"},    {"hello", 5, 1, "hello"}, {"hello", 0, kNpos, ""},
      {"hello", 2, kNpos, "he"}, {"hello", 3, 100, "hel"}, {"hello", 0, 0, "hello"},
      {"hello", 0, 1, "ello"},   {"", 0, kNpos, ""},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " erase " + std::to_string(c.pos) + "," +
                 std::to_string(c.count));
    TypeParam s = Make<TypeParam>(c.text);
    TypeParam& self = s.erase(c.pos, c.count);
    // Comparing addresses proves that erase returns the edited string itself and not a copy.
    EXPECT_EQ(&self, &s);
    EXPECT_EQ(Text(s), c.result);
    // The terminator has to move with the end: after "hello" becomes "hlo" it must stand at index
    // 3.
    EXPECT_EQ(s.c_str()[s.size()], El<TypeParam>('\0'));
  }
}

TYPED_TEST(StringEditTest, EraseBeyondTheEndRaisesAndKeepsTheText) {
  TypeParam s = Make<TypeParam>("hello");
  // Position 6 is the first illegal one for five elements, and it raises even though a count of 0
  // would remove nothing.
  ExpectOffsetError([&] { s.erase(6, 0); }, 1355);
  ExpectOffsetError([&] { s.erase(kNpos, kNpos, false); }, 1355);
  ExpectOffsetError([&] { TypeParam().erase(1, 0); }, 1355);
  EXPECT_EQ(Text(s), "hello");
  // A refused erase must not refit the buffer either.
  EXPECT_EQ(s.capacity(), 5u);
}

TYPED_TEST(StringEditTest, EraseFitsTheBufferOnlyWhenAsked) {
  // The new length is 2, and 100 is more than 2 * 2, so the fit rule replaces the buffer by one of
  // exactly 2.
  TypeParam fitted = WithCapacity<TypeParam>("0123456789", 100);
  fitted.erase(2, 8, true);
  EXPECT_EQ(Text(fitted), "01");
  EXPECT_EQ(fitted.capacity(), 2u);

  TypeParam kept = WithCapacity<TypeParam>("0123456789", 100);
  kept.erase(2, 8, false);
  EXPECT_EQ(Text(kept), "01");
  EXPECT_EQ(kept.capacity(), 100u);

  // Leaving out the third argument must act like true.
  TypeParam byDefault = WithCapacity<TypeParam>("0123456789", 100);
  byDefault.erase(2, 8);
  EXPECT_EQ(byDefault.capacity(), 2u);

  // Fitting happens even when nothing is removed.
  TypeParam nothing = WithCapacity<TypeParam>("abc", 100);
  nothing.erase(3, 0, true);
  EXPECT_EQ(Text(nothing), "abc");
  EXPECT_EQ(nothing.capacity(), 3u);

  // A buffer at most twice the new length stays.
  TypeParam half = WithCapacity<TypeParam>("0123456789", 10);
  half.erase(5, kNpos);
  EXPECT_EQ(Text(half), "01234");
  EXPECT_EQ(half.capacity(), 10u);
  // Eleven is one more than 2 * 5, so this buffer shrinks to exactly 5.
  TypeParam overHalf = WithCapacity<TypeParam>("0123456789", 11);
  overHalf.erase(5, kNpos);
  EXPECT_EQ(Text(overHalf), "01234");
  EXPECT_EQ(overHalf.capacity(), 5u);
}

TYPED_TEST(StringEditTest, EraseByRangeReturnsThePositionInTheCurrentBuffer) {
  TypeParam s = WithCapacity<TypeParam>("abcdef", 100);
  // Removes "bc". Four elements remain and 100 > 8, so the buffer is refitted; the result must be
  // computed from the new buffer, and pointers taken before the call must not be used afterwards.
  auto* at = s.erase(s.begin() + 1, s.begin() + 3);
  EXPECT_EQ(Text(s), "adef");
  EXPECT_EQ(s.capacity(), 4u);  // refitted, so the buffer may have moved
  EXPECT_EQ(at, s.begin() + 1);
  EXPECT_EQ(*at, El<TypeParam>('d'));

  TypeParam kept = WithCapacity<TypeParam>("abcdef", 100);
  // When the tail is erased no element follows the gap, so the returned position is the new end.
  auto* keptAt = kept.erase(kept.begin() + 4, kept.end(), false);
  EXPECT_EQ(Text(kept), "abcd");
  EXPECT_EQ(kept.capacity(), 100u);
  EXPECT_EQ(keptAt, kept.end());
}

TYPED_TEST(StringEditTest, ClearEmptiesAndFitsUnlessTold) {
  // Nothing is needed after clear, so any capacity above 0 is given up, yet c_str() must still
  // lead to a terminator.
  TypeParam s = WithCapacity<TypeParam>("abc", 30);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_EQ(s.c_str()[0], El<TypeParam>('\0'));

  TypeParam kept = WithCapacity<TypeParam>("abc", 30);
  kept.clear(false);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.capacity(), 30u);
}

TYPED_TEST(StringEditTest, ResizeShortensOrAppendsCopies) {
  TypeParam longer = Make<TypeParam>("abc");
  // The growth checked below happens only if the string starts without spare room.
  ASSERT_EQ(longer.capacity(), 3u);
  // Two elements are appended and 5 > 3, so the capacity becomes 2 * 5.
  longer.resize(5, El<TypeParam>('x'));
  EXPECT_EQ(Text(longer), "abcxx");
  EXPECT_EQ(longer.capacity(), 10u);  // the growth rule of append

  // Shortening follows the fit rule: 3 <= 2 * 2 keeps this buffer, while 40 > 4 shrinks the next
  // one to 2.
  TypeParam shorter = WithCapacity<TypeParam>("abc", 3);
  shorter.resize(2, El<TypeParam>('x'));
  EXPECT_EQ(Text(shorter), "ab");
  EXPECT_EQ(shorter.capacity(), 3u);

  TypeParam fitted = WithCapacity<TypeParam>("abcdef", 40);
  fitted.resize(2, El<TypeParam>('x'));
  EXPECT_EQ(fitted.capacity(), 2u);
  TypeParam kept = WithCapacity<TypeParam>("abcdef", 40);
  kept.resize(2, El<TypeParam>('x'), false);
  EXPECT_EQ(kept.capacity(), 40u);

  // An unchanged length skips the fit rule, which would otherwise shrink 40 to 3.
  TypeParam same = WithCapacity<TypeParam>("abc", 40);
  same.resize(3, El<TypeParam>('x'));
  EXPECT_EQ(Text(same), "abc");
  EXPECT_EQ(same.capacity(), 40u);

  TypeParam zeros = Make<TypeParam>("ab");
  zeros.resize(4, El<TypeParam>('\0'));
  EXPECT_EQ(zeros.size(), 4u);
  // The expected value needs its explicit length, since a plain literal would end at the first
  // zero.
  EXPECT_EQ(Text(zeros), std::string("ab\0\0", 4));
}

TEST(StringEditWideTest, ResizeRaisesWhenTheAppendOverflows) {
  // Narrow: 0xFFFFFFFF elements plus the terminator wrap 32 bits. Wide: 0x40000000 elements of 4
  // bytes already need 2^32 bytes. Both are refused with the text intact.
  LocaleString s("ab");
  EXPECT_THROW(s.resize(0xFFFFFFFFu, 'x'), OutOfRange);
  EXPECT_EQ(Text(s), "ab");
  WideString w(L"ab");
  EXPECT_THROW(w.resize(0x40000000u, L'x'), OutOfRange);
  EXPECT_EQ(Text(w), "ab");
}

// Holds two ranges, the one replaced in the text and the one taken from the source; each is cut to
// its own string.
struct ReplaceCase {
  const char* text;
  uint32_t pos;
  uint32_t count;
  const char* source;
  uint32_t sourcePos;
  uint32_t sourceCount;
  const char* result;
};

TYPED_TEST(StringEditTest, ReplaceSubstitutesAndInserts) {
  // For "vwxyz" from 3 with count 100 only "yz" exists, so replacing the "b" of "abc" gives
  // "ayzc".
  const ReplaceCase cases[] = {
      {"abc", 1, 1, "XYZ", 0, kNpos, "aXYZc"},
      {"abc", 1, kNpos, "X", 0, kNpos, "aX"},
      {"abc", 3, 0, "de", 0, kNpos, "abcde"},  // insertion at the end
      {"abc", 0, 0, "de", 0, kNpos, "deabc"},  // insertion at the front
      {"abc", 1, 1, "", 0, kNpos, "ac"},       // replacement by nothing erases
      {"abc", 0, kNpos, "", 0, kNpos, ""},
      {"abc", 1, 1, "Q", 0, kNpos, "aQc"},  // same length
      {"abcdef", 1, 4, "XY", 0, kNpos, "aXYf"},
      {"abc", 1, 1, "vwxyz", 1, 3, "awxyc"},
      {"abc", 1, 1, "vwxyz", 3, 100, "ayzc"},
      {"abc", 1, 1, "vwxyz", 5, kNpos, "ac"},  // source position at its end
      {"", 0, 0, "abc", 0, kNpos, "abc"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " replace " + std::to_string(c.pos) + "," +
                 std::to_string(c.count) + " by " + c.source + "," + std::to_string(c.sourcePos) +
                 "," + std::to_string(c.sourceCount));
    TypeParam s = Make<TypeParam>(c.text);
    TypeParam& self =
        s.replace(c.pos, c.count, Make<TypeParam>(c.source), c.sourcePos, c.sourceCount);
    EXPECT_EQ(&self, &s);
    EXPECT_EQ(Text(s), c.result);
    EXPECT_EQ(s.c_str()[s.size()], El<TypeParam>('\0'));
  }
  // Without a source range the whole source is inserted.
  TypeParam shortForm = Make<TypeParam>("abc");
  shortForm.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(Text(shortForm), "aXYZc");
}

TYPED_TEST(StringEditTest, ReplaceBeyondTheEndRaisesAndKeepsTheText) {
  TypeParam s = Make<TypeParam>("abc");
  // Target and source positions are both checked, and both failures report the same line. The
  // second call has a legal target position, but its source position 4 lies beyond length 3.
  ExpectOffsetError([&] { s.replace(4, 0, Make<TypeParam>("de")); }, 1391);
  ExpectOffsetError([&] { s.replace(0, 0, Make<TypeParam>("abc"), 4, 1); }, 1391);
  ExpectOffsetError([&] { s.replace(kNpos, 0, Make<TypeParam>("")); }, 1391);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.capacity(), 3u);
}

TYPED_TEST(StringEditTest, ReplaceTakesRoomFromTheFitRule) {
  // Lengthening to 12 in a buffer of 100: more than twice the need, so it shrinks.
  TypeParam shrunk = WithCapacity<TypeParam>("0123456789", 100);
  shrunk.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(Text(shrunk), "0XYZ23456789");
  EXPECT_EQ(shrunk.capacity(), 12u);

  // Lengthening beyond the capacity allocates exactly, no growth margin.
  TypeParam exact = Make<TypeParam>("abc");
  exact.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(exact.capacity(), 5u);

  // A buffer between L and 2L stays, and a same-length replacement never touches it.
  TypeParam kept = WithCapacity<TypeParam>("abc", 8);
  // The new length is 3 - 1 + 3 = 5, and 8 lies between 5 and 10.
  kept.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(kept.capacity(), 8u);
  // At exactly twice the new length the buffer stays; one element more and it shrinks.
  TypeParam twice = WithCapacity<TypeParam>("abc", 10);
  twice.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(twice.capacity(), 10u);
  TypeParam overTwice = WithCapacity<TypeParam>("abc", 11);
  overTwice.replace(1, 1, Make<TypeParam>("XYZ"));
  EXPECT_EQ(Text(overTwice), "aXYZc");
  EXPECT_EQ(overTwice.capacity(), 5u);
  // Shortening has the same boundary: 8 - 4 + 1 = 5, and 10 is exactly twice that.
  TypeParam shorterTwice = WithCapacity<TypeParam>("abcdefgh", 10);
  shorterTwice.replace(0, 4, Make<TypeParam>("X"));
  EXPECT_EQ(Text(shorterTwice), "Xefgh");
  EXPECT_EQ(shorterTwice.capacity(), 10u);
  // The fit rule would shrink 100 to 3 here; the kept capacity shows that it is not applied.
  TypeParam same = WithCapacity<TypeParam>("abc", 100);
  same.replace(1, 1, Make<TypeParam>("Q"));
  EXPECT_EQ(same.capacity(), 100u);

  // Shortening refits too.
  TypeParam shorter = WithCapacity<TypeParam>("abcdef", 100);
  shorter.replace(0, 5, Make<TypeParam>("X"));
  EXPECT_EQ(Text(shorter), "Xf");
  EXPECT_EQ(shorter.capacity(), 2u);
}

TYPED_TEST(StringEditTest, ReplaceReadsItsOwnTextBeforeMovingIt) {
  struct SelfCase {
    const char* text;
    uint32_t pos;
    uint32_t count;
    uint32_t sourcePos;
    uint32_t sourceCount;
    // Selects the path through replace. 0 leaves the exact buffer from Make, as reserve only
    // grows; for "aabcbc" 8 is enough to edit in place, while 100 exceeds 2 * 6 and forces a
    // shrink.
    uint32_t reserve;
    const char* result;
  };
  // In the "defef" row the edit stays in place and the tail "ef" moves to index 3, over the start
  // of the source "def"; reading the source after that move would give wrong text. In the "efij"
  // row the source at index 4 lies past the end of a buffer shrunk to 4 elements.
  const SelfCase cases[] = {
      {"abc", 1, 0, 0, kNpos, 0, "aabcbc"},     // insert itself, reallocating
      {"abc", 1, 0, 0, kNpos, 100, "aabcbc"},   // insert itself, shrinking refit
      {"abc", 1, 0, 0, kNpos, 8, "aabcbc"},     // insert itself in place
      {"abcdef", 0, 1, 2, 3, 0, "cdebcdef"},    // source after the edit, moving up
      {"abcdef", 0, 4, 3, 3, 0, "defef"},       // source after the edit, moving down
      {"abcdefghij", 0, 8, 4, 2, 100, "efij"},  // source left outside a shrunk buffer
      {"abcdef", 2, 2, 0, 4, 0, "ababcdef"},
      {"abcdef", 0, kNpos, 0, kNpos, 0, "abcdef"},  // whole by whole
      {"abcdef", 1, 2, 1, 2, 0, "abcdef"},          // the same range
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " replace " + std::to_string(c.pos) + "," +
                 std::to_string(c.count) + " by itself " + std::to_string(c.sourcePos) + "," +
                 std::to_string(c.sourceCount));
    TypeParam s = Make<TypeParam>(c.text);
    s.reserve(c.reserve);
    s.replace(c.pos, c.count, s, c.sourcePos, c.sourceCount);
    EXPECT_EQ(Text(s), c.result);
    EXPECT_EQ(s.c_str()[s.size()], El<TypeParam>('\0'));
  }
}

TYPED_TEST(StringEditTest, SubstringConstructorTakesWhatExists) {
  const TypeParam hello = Make<TypeParam>("hello");
  struct SubCase {
    uint32_t pos;
    uint32_t count;
    const char* result;
  };
  const SubCase cases[] = {
      {1, 3, "ell"}, {5, kNpos, ""}, {0, kNpos, "hello"}, {2, 100, "llo"}, {0, 0, ""},
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + "," + std::to_string(c.count));
    const TypeParam sub(hello, c.pos, c.count);
    EXPECT_EQ(Text(sub), c.result);
    // A substring gets a buffer of exactly its own length, whatever the capacity of its source.
    EXPECT_EQ(sub.capacity(), sub.size());
    EXPECT_EQ(sub.c_str()[sub.size()], El<TypeParam>('\0'));
  }
  // The position may equal the length but not pass it, even for a count of 0; for an empty source
  // 1 is already too far.
  ExpectOffsetError([&] { TypeParam bad(hello, 6, 0); }, 699);
  ExpectOffsetError([&] { TypeParam bad(TypeParam(), 1, kNpos); }, 699);
}

TYPED_TEST(StringEditTest, SubstringMemberTakesWhatExistsAndChecksTheSum) {
  const TypeParam hello = Make<TypeParam>("hello");
  // A count of kNpos means "to the end" and is exempt from the sum check, although 1 + 0xFFFFFFFF
  // would wrap.
  EXPECT_EQ(Text(hello.substr(1, kNpos)), "ello");
  EXPECT_EQ(Text(hello.substr(2, 10)), "llo");
  EXPECT_EQ(Text(hello.substr(1, 3)), "ell");
  EXPECT_EQ(Text(hello.substr(5, kNpos)), "");
  EXPECT_EQ(Text(hello.substr()), "hello");
  EXPECT_EQ(hello.substr(2, 10).capacity(), 3u);
  // 2 + 0xFFFFFFFE is 2^32 and wraps, so substr raises the arithmetic error instead of cutting the
  // count.
  ExpectSizeError([&] { hello.substr(2, 0xFFFFFFFEu); }, 125);
  // The constructor clamps the same count instead.
  EXPECT_EQ(Text(TypeParam(hello, 2, 0xFFFFFFFEu)), "llo");
  ExpectOffsetError([&] { hello.substr(6, 0); }, 699);
  // With a count of kNpos the sum is not checked, so the position check reports this call.
  ExpectOffsetError([&] { hello.substr(kNpos, kNpos); }, 699);
}

TYPED_TEST(StringEditTest, CopyWritesTheElementsWithoutTerminator) {
  using Element = typename TypeParam::value_type;
  const TypeParam hello = Make<TypeParam>("hello");
  // The '#' marks show which elements copy leaves untouched.
  Element out[4] = {El<TypeParam>('#'), El<TypeParam>('#'), El<TypeParam>('#'), El<TypeParam>('#')};
  // The count comes before the position here, the reverse of substr and erase. The untouched
  // fourth element proves that no terminator is written.
  EXPECT_EQ(hello.copy(out, 3, 1), 3u);
  EXPECT_EQ(out[0], El<TypeParam>('e'));
  EXPECT_EQ(out[1], El<TypeParam>('l'));
  EXPECT_EQ(out[2], El<TypeParam>('l'));
  EXPECT_EQ(out[3], El<TypeParam>('#'));

  Element tail[4] = {El<TypeParam>('#'), El<TypeParam>('#'), El<TypeParam>('#'),
                     El<TypeParam>('#')};
  // Only 2 elements follow position 3, and the return value tells the caller so.
  EXPECT_EQ(hello.copy(tail, 4, 3), 2u);
  EXPECT_EQ(tail[0], El<TypeParam>('l'));
  EXPECT_EQ(tail[1], El<TypeParam>('o'));
  EXPECT_EQ(tail[2], El<TypeParam>('#'));

  EXPECT_EQ(hello.copy(out, 3, 5), 0u);
  // The count is cut to the 0 elements left, so even kNpos writes nothing into the small buffer.
  EXPECT_EQ(hello.copy(out, kNpos, 5), 0u);
  EXPECT_EQ(out[0], El<TypeParam>('e'));
  ExpectOffsetError([&] { hello.copy(out, 3, 6); }, 1183);
  EXPECT_EQ(out[0], El<TypeParam>('e'));
}

TYPED_TEST(StringEditTest, FillConstructorMakesExactCopies) {
  // The count is also the exact capacity; the doubling of append does not apply.
  const TypeParam three(3, El<TypeParam>('a'));
  EXPECT_EQ(Text(three), "aaa");
  EXPECT_EQ(three.capacity(), 3u);
  EXPECT_EQ(three.c_str()[3], El<TypeParam>('\0'));
  const TypeParam none(0, El<TypeParam>('a'));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.capacity(), 0u);
  EXPECT_EQ(none.c_str()[0], El<TypeParam>('\0'));
  const TypeParam nuls(2, El<TypeParam>('\0'));
  EXPECT_EQ(nuls.size(), 2u);
}

TEST(StringEditSizeTest, FillConstructorRefusesCountsThatDoNotFit) {
  ExpectSizeError([] { LocaleString s(0xFFFFFFFFu, 'a'); }, 125);
  ExpectSizeError([] { WideString s(0x3FFFFFFFu, L'a'); }, 163);
  ExpectSizeError([] { WideString s(0xFFFFFFFFu, L'a'); }, 125);
}

}  // namespace
