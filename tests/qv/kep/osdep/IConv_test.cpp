// Tests of the character-set conversion through iconv.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "../test_support.h"
#include "qv/kep/Exception.h"
#include "qv/kep/osdep/IConv.h"

namespace qv::kep::osdep {
namespace {

using test_support::ScopedLocale;

constexpr char kUnit[] = "qv/kep/osdep/IConv";
constexpr int32_t kLineOpenFailed = 71;

// Sizes the buffer with the length function, then converts. The extra element keeps the buffer
// non-empty for empty input and is not offered to the conversion. The end pointer is both input
// and output: it goes in as the limit and comes back just past the last character written, which
// must agree with the returned count.
std::wstring ToWide(const std::string& bytes, const char* charset) {
  std::vector<wchar_t> room(
      CharsetToWideLength(bytes.data(), bytes.data() + bytes.size(), charset) + 1);
  wchar_t* end = room.data() + room.size() - 1;
  const uint32_t written =
      CharsetToWide(bytes.data(), bytes.data() + bytes.size(), charset, room.data(), end);
  EXPECT_EQ(end, room.data() + written);
  return std::wstring(room.data(), written);
}

std::string FromWide(const std::wstring& wide, const char* charset) {
  std::vector<char> room(WideToCharsetLength(wide.data(), wide.data() + wide.size(), charset) + 1);
  char* end = room.data() + room.size() - 1;
  const uint32_t written =
      WideToCharset(wide.data(), wide.data() + wide.size(), charset, room.data(), end);
  EXPECT_EQ(end, room.data() + written);
  return std::string(room.data(), written);
}

TEST(IConv, UnconvertibleTextBecomesQuestionMarks) {
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
  // \xE9B would be read as one escape.
  EXPECT_EQ(ToWide("A\xE9"
                   "B",
                   "US-ASCII"),
            std::wstring(L"A?B"));
  EXPECT_EQ(FromWide(L"A\u00e9B", "US-ASCII"), "A?B");
  // A value beyond the Unicode range, and negative where wchar_t is a signed 32-bit type. It must
  // cost exactly one question mark and leave its neighbours intact.
  const std::wstring topBit{L'x', static_cast<wchar_t>(0x80000000u), L'y'};
  EXPECT_EQ(FromWide(topBit, "US-ASCII"), "x?y");
  EXPECT_EQ(ToWide("\xC3\xA9z", "UTF-8"), std::wstring(L"\u00e9z"));
  EXPECT_EQ(FromWide(L"\u00e9\u20ac", "UTF-8"), "\xC3\xA9\xE2\x82\xAC");
  // ISO-8859-1 has the first character as the single byte E9 but has no euro sign, so only the
  // second becomes a question mark.
  EXPECT_EQ(FromWide(L"\u00e9\u20ac", "ISO-8859-1"), "\xE9?");
}

TEST(IConv, EmptyNameFollowsTheCurrentLocale) {
  {
    ScopedLocale utf8("C.UTF-8");
    // An incomplete last sequence becomes one '?' per byte.
    EXPECT_EQ(ToWide("A\xC3", ""), std::wstring(L"A?"));
    EXPECT_EQ(ToWide("\xC3\xA9", ""), std::wstring(L"\u00e9"));
    EXPECT_EQ(FromWide(L"\u00e9", ""), "\xC3\xA9");
  }
  {
    ScopedLocale c("C");
    // The same two bytes that gave one character under C.UTF-8 are each unconvertible here, hence
    // two question marks.
    EXPECT_EQ(ToWide("\xC3\xA9", ""), std::wstring(L"??"));
    EXPECT_EQ(FromWide(L"\u00e9a", ""), "?a");
  }
}

TEST(IConv, UnknownCharsetRaisesBeforeWriting) {
  const char bytes[] = "ab";
  // The x fill makes a stray write visible. Together with the unchanged end pointer it shows that
  // a failed open leaves the caller's buffer and limit alone.
  wchar_t wroom[4] = {L'x', L'x', L'x', L'x'};
  wchar_t* wend = wroom + 4;
  const wchar_t wide[] = L"ab";
  char room[8] = "xxxxxxx";
  char* end = room + 8;
  // Generic because each lambda passed in has its own type. The fatal check inside returns only
  // from this lambda, so the later calls still run.
  auto expectInvalidLocale = [](auto f) {
    try {
      f();
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::InvalidLocale& e) {
      EXPECT_EQ(e.line, kLineOpenFailed);
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, kUnit);
    }
  };
  expectInvalidLocale([&] { CharsetToWide(bytes, bytes + 2, "NO-SUCH-CHARSET", wroom, wend); });
  EXPECT_EQ(wend, wroom + 4);
  EXPECT_EQ(wroom[0], L'x');
  expectInvalidLocale([&] { WideToCharset(wide, wide + 2, "NO-SUCH-CHARSET", room, end); });
  EXPECT_EQ(end, room + 8);
  EXPECT_EQ(room[0], 'x');
  // The delete[] runs only if the call wrongly returns, and then keeps the failed test from
  // leaking the array.
  expectInvalidLocale([&] { delete[] NewWideFromCharset(bytes, bytes + 2, "NO-SUCH-CHARSET"); });
  expectInvalidLocale([&] { delete[] NewCharsetFromWide(wide, "NO-SUCH-CHARSET"); });
}

TEST(IConv, FullRoomDropsTheRestOfTheInput) {
  const char bytes[] = "abcdef";
  wchar_t room[3];
  wchar_t* end = room + 3;
  EXPECT_EQ(CharsetToWide(bytes, bytes + 6, "US-ASCII", room, end), 3u);
  EXPECT_EQ(std::wstring(room, 3), std::wstring(L"abc"));

  const wchar_t wide[] = L"\u00e9\u00e9";
  char narrow[3];
  char* nend = narrow + 3;
  // Each of the two characters needs two bytes in UTF-8. The first fills two of the three, the
  // second no longer fits, and a question mark takes the last byte, so the count is still 3.
  EXPECT_EQ(WideToCharset(wide, wide + 2, "UTF-8", narrow, nend), 3u);
  EXPECT_EQ(std::string(narrow, 3), "\xC3\xA9?");
}

TEST(IConv, LengthsAreWorstCaseRooms) {
  const char bytes[] = "abc";
  const wchar_t wide[] = L"abc";
  EXPECT_EQ(CharsetToWideLength(bytes, bytes + 3, "US-ASCII"), 3u);
  // Room is reckoned at four bytes for each wide character, 3 * 4 = 12, whatever the text needs.
  // In the other direction one byte gives at most one wide character.
  EXPECT_EQ(WideToCharsetLength(wide, wide + 3, ""), 12u);
  EXPECT_EQ(CharsetToWideLength(bytes, bytes, ""), 0u);
  EXPECT_EQ(WideToCharsetLength(nullptr, nullptr, ""), 0u);
}

TEST(IConv, AllocatingFormsTerminate) {
  const char bytes[] = {'a', 'b', 0, 'c', 'd'};
  struct Case {
    int32_t max;
    const wchar_t* expected;
  };
  // A maximum of 5 stops at the zero byte after "ab", a maximum of 1 cuts before it, and zero or a
  // negative maximum gives an empty, terminated string.
  const Case cases[] = {{5, L"ab"}, {1, L"a"}, {0, L""}, {-3, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    std::unique_ptr<wchar_t[]> wide(NewWideFromCharset(bytes, c.max, "US-ASCII"));
    EXPECT_EQ(std::wstring(wide.get()), std::wstring(c.expected));
  }
  std::unique_ptr<wchar_t[]> zeroFirst(NewWideFromCharset(bytes + 2, 3, "US-ASCII"));
  EXPECT_EQ(zeroFirst[0], 0);

  std::unique_ptr<wchar_t[]> empty(NewWideFromCharset(bytes, bytes, "US-ASCII"));
  EXPECT_EQ(empty[0], 0);
  // The two-pointer form takes exactly the bytes between its ends, here those after the embedded
  // zero.
  std::unique_ptr<wchar_t[]> range(NewWideFromCharset(bytes + 3, bytes + 5, "US-ASCII"));
  EXPECT_EQ(std::wstring(range.get()), std::wstring(L"cd"));

  const wchar_t wide[] = L"x\u00e9y";
  std::unique_ptr<char[]> narrow(NewCharsetFromWide(wide, "US-ASCII"));
  EXPECT_STREQ(narrow.get(), "x?y");
  std::unique_ptr<char[]> utf8(NewCharsetFromWide(wide, wide + 2, "UTF-8"));
  EXPECT_STREQ(utf8.get(), "x\xC3\xA9");
  std::unique_ptr<char[]> none(NewCharsetFromWide(wide, wide, "UTF-8"));
  EXPECT_EQ(none[0], 0);
}

}  // namespace
}  // namespace qv::kep::osdep
