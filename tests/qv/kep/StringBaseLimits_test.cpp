// Tests of the StringBase size limits that only strings of gigabytes reach: each builds one
// such string (about 2 GiB) and checks that an operation whose result would not fit is
// refused before anything is allocated or moved.
#include "qv/kep/StringBase.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qv/kep/Exception.h"

namespace {

using qv::kep::LocaleString;
using qv::kep::WideString;
using qv::kep::exception::BoundExceeded;
using qv::kep::exception::BoundExceeded2;
using qv::kep::exception::OutOfRange;

TEST(StringBaseLimitsTest, ReplaceRefusesANarrowLengthWithoutRoomForItsNul) {
  LocaleString s(0x80000000u, 'a');
  const char* const buffer = s.data();
  // Inserting the string into itself: 0x80000000 + 0x7FFFFFFF is 0xFFFFFFFF, the first
  // length refused; the whole string would wrap the 32-bit sum.
  for (const uint32_t sourcePosition : {1u, 0u}) {
    SCOPED_TRACE(sourcePosition);
    try {
      s.replace(0, 0, s, sourcePosition);
      ADD_FAILURE() << "no BoundExceeded2 raised";
    } catch (const BoundExceeded2& e) {
      EXPECT_EQ(e.line, 1397);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/StringBase");
      EXPECT_STREQ(e.what(),
                   "A request was made that would exceed the bounds: Resulting string too large");
      EXPECT_EQ(e.GetCode(), 0x8ABC7007u);
    }
  }
  EXPECT_EQ(s.size(), 0x80000000u);
  EXPECT_EQ(s.capacity(), 0x80000000u);
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s[0x7FFFFFFFu], 'a');
  EXPECT_EQ(s[0x80000000u], '\0');
  // Caught as its base kind too.
  EXPECT_THROW(s.replace(0x80000000u, 0, s), BoundExceeded);
}

TEST(StringBaseLimitsTest, ReplaceRefusesAWideLengthWhoseBytesDoNotFit) {
  WideString s(0x20000000u, L'a');
  const wchar_t* const buffer = s.data();
  // 0x3FFFFFFF elements and their NUL would need exactly 2^32 bytes; 0x40000000 more.
  for (const uint32_t sourcePosition : {1u, 0u}) {
    SCOPED_TRACE(sourcePosition);
    try {
      s.replace(0, 0, s, sourcePosition);
      ADD_FAILURE() << "no OutOfRange raised";
    } catch (const BoundExceeded&) {
      ADD_FAILURE() << "narrow bound raised for a wide byte count";
    } catch (const OutOfRange& e) {
      EXPECT_EQ(e.line, 163);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, "qv/kep/SafeInteger");
    }
  }
  EXPECT_EQ(s.size(), 0x20000000u);
  EXPECT_EQ(s.capacity(), 0x20000000u);
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(s[0x1FFFFFFFu], L'a');
  EXPECT_EQ(s[0x20000000u], L'\0');
}

TEST(StringBaseLimitsTest, LengthDifferenceKeepsItsSignBeyond31Bits) {
  // 0x80000001 - 0 does not fit in a signed 32-bit result; it must stay positive.
  const LocaleString longer(0x80000001u, 'a');
  const LocaleString empty;
  EXPECT_GT(longer.compare(empty), 0);
  EXPECT_LT(empty.compare(longer), 0);
  EXPECT_GT(longer.compare_nocase(empty), 0);
  EXPECT_LT(empty.compare_nocase(longer), 0);
  EXPECT_TRUE(longer > empty);
  EXPECT_TRUE(empty < longer);
}

}  // namespace
