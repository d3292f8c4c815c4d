// Tests of the conversions between the narrow strings and WideString, and of the serial forms.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv/kep/Exception.h"
#include "qv/kep/StringBase.h"
#include "test_support.h"

namespace qv::kep {
namespace {

using test_support::ExpectRaise;
using test_support::ScopedLocale;

// ExpectRaise takes these as the file and line that the raised exception has to carry, so a test
// tells not only that an error came up but which check raised it.
constexpr char kStringUnit[] = "qv/kep/StringBase";
constexpr char kSafeIntegerUnit[] = "qv/kep/SafeInteger";
constexpr int32_t kLineMultiplyOverflow = 163;

// Copies by size and not up to the first NUL, so a result with a wrong size or an embedded NUL
// does not pass as equal by accident.
template <class S>
std::basic_string<typename S::value_type> Text(const S& s) {
  return {s.data(), s.size()};
}

// ---- Building by conversion ---------------------------------------------------------

TEST(StringConversion, NarrowFromWideReservesByRule) {
  // LocaleString converts by the character set of the process locale, so the locale is pinned
  // before the first conversion. In "C" each ASCII character gives one byte, yet the room is
  // reserved for four.
  ScopedLocale c("C");
  const WideString wide(L"abc");

  const LocaleString locale(wide);
  EXPECT_EQ(Text(locale), "abc");
  EXPECT_EQ(locale.capacity(), 12u);  // four bytes per wide character
  const AsciiString ascii(wide);
  EXPECT_EQ(ascii.capacity(), 12u);

  // One, two and three bytes in UTF-8, six together. The UTF-8 path measures before it allocates,
  // so unlike the two strings above it keeps no spare room.
  const WideString accented(L"a\u00e9\u20ac");
  const Utf8String utf8(accented);
  EXPECT_EQ(Text(utf8), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf8.capacity(), 6u);  // the exact byte count
  EXPECT_EQ(utf8.c_str()[6], '\0');

  // The array has no terminating NUL, so the count has to be passed. A value with the top bit set
  // has no UTF-8 form here and becomes '?'.
  const wchar_t topBit[] = {L'x', static_cast<wchar_t>(0x80000000u)};
  EXPECT_EQ(Text(Utf8String(topBit, 2u)), "x?");
  EXPECT_EQ(Text(AsciiString(L"x\u00e9")), "x?");

  // The raw forms: (pointer, count), (first, last), NUL-terminated, null.
  const wchar_t* raw = L"hello";
  EXPECT_EQ(Text(LocaleString(raw, 3u)), "hel");
  EXPECT_EQ(Text(LocaleString(raw + 1, raw + 4)), "ell");
  EXPECT_EQ(Text(Utf8String(raw)), "hello");
  // A typed null is needed to choose the wide overload; a bare nullptr would fit the narrow
  // pointer just as well. Null counts as empty text, and c_str() must still give a readable
  // terminator.
  const wchar_t* none = nullptr;
  const LocaleString empty(none);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_EQ(empty.c_str()[0], '\0');

  // In a multi-byte character set the length is the bytes written; the room of four bytes
  // per wide character stays as capacity, also after an append.
  ScopedLocale utf8Locale("C.UTF-8");
  // U+00E9 takes two bytes and U+10000 four, so six of the eight reserved bytes are used. The
  // terminator has to follow the bytes written, at index 6, and not the end of the room.
  LocaleString multi(L"\u00e9\U00010000");
  EXPECT_EQ(Text(multi), "\xC3\xA9\xF0\x90\x80\x80");
  EXPECT_EQ(multi.capacity(), 8u);
  EXPECT_EQ(multi.c_str()[6], '\0');
  LocaleString appended("ab");
  appended.append(L"\u00e9");  // 4 bytes of room: required 6, doubled
  EXPECT_EQ(Text(appended), "ab\xC3\xA9");
  EXPECT_EQ(appended.capacity(), 12u);
  EXPECT_EQ(appended.c_str()[4], '\0');
}

TEST(StringConversion, WideFromNarrowReservesByRule) {
  {
    // Three bytes reserve three wide characters, but the two bytes C3 A9 join into one, which
    // leaves a size of 2. The check at index 2 shows that the terminator follows the real length.
    ScopedLocale utf8("C.UTF-8");
    const WideString fromLocale("h\xC3\xA9");
    EXPECT_EQ(Text(fromLocale), std::wstring(L"h\u00e9"));
    EXPECT_EQ(fromLocale.capacity(), 3u);  // one wide character per byte
    EXPECT_EQ(fromLocale.c_str()[2], 0);
  }
  {
    ScopedLocale c("C");
    // The "C" character set knows no byte above 0x7F, so C3 and A9 are replaced one by one: two
    // question marks, not one for the pair.
    EXPECT_EQ(Text(WideString("h\xC3\xA9")), std::wstring(L"h??"));
  }
  const WideString fromAscii{AsciiString("a\xE9")};
  EXPECT_EQ(Text(fromAscii), std::wstring(L"a?"));

  // Seven bytes decode to three characters. Here the capacity is the decoded count, where the
  // locale path above would have reserved seven.
  const WideString fromUtf8{Utf8String("a\xC3\xA9\xF0\x90\x80\x80")};
  EXPECT_EQ(Text(fromUtf8), std::wstring(L"a\u00e9\U00010000"));
  EXPECT_EQ(fromUtf8.capacity(), 3u);  // the exact character count

  const char* raw = "hello";
  EXPECT_EQ(Text(WideString(raw, 2u)), std::wstring(L"he"));
  EXPECT_EQ(Text(WideString(raw + 3, raw + 5)), std::wstring(L"lo"));
  const char* none = nullptr;
  EXPECT_EQ(WideString(none).size(), 0u);
}

TEST(StringConversion, MalformedUtf8LeavesTheTargetUnchanged) {
  // C3 announces a two-byte sequence, but 28 is not a continuation byte, so decoding fails at the
  // first character.
  const Utf8String bad("\xC3\x28");
  ExpectRaise<exception::InvalidSequence>([&] { WideString w(bad); }, "qv/kep/Utf8ToWide", 62);

  WideString target(L"keep");
  // The exception leaves while the temporary is still being built, so the assignment is not
  // reached and the target cannot change.
  ExpectRaise<exception::InvalidSequence>([&] { target = WideString(bad); }, "qv/kep/Utf8ToWide",
                                          62);
  EXPECT_EQ(Text(target), std::wstring(L"keep"));
}

TEST(StringConversion, AssignBuildsANewBuffer) {
  ScopedLocale c("C");
  LocaleString narrow("a much longer old text");
  // The old text has 22 characters, so its buffer could have held the new one. A capacity of 3 x 4
  // = 12 shows that assign made a new buffer by the same rule as the constructor.
  narrow.assign(L"new", 3u);
  EXPECT_EQ(Text(narrow), "new");
  EXPECT_EQ(narrow.capacity(), 12u);
  const wchar_t* none = nullptr;
  // Assigning null empties the string and gives up its buffer as well: the capacity falls to 0.
  narrow.assign(none);
  EXPECT_EQ(narrow.size(), 0u);
  EXPECT_EQ(narrow.capacity(), 0u);

  Utf8String utf8("x");
  utf8.assign(L"\u00e9");
  EXPECT_EQ(Text(utf8), "\xC3\xA9");
  EXPECT_EQ(utf8.capacity(), 2u);

  WideString wide(L"old");
  // The count cuts the source to "ab", and the room is one wide character per byte taken, hence 2.
  wide.assign("abcd", 2u);
  EXPECT_EQ(Text(wide), std::wstring(L"ab"));
  EXPECT_EQ(wide.capacity(), 2u);
  wide.assign("xyz");
  EXPECT_EQ(Text(wide), std::wstring(L"xyz"));
}

TEST(StringConversion, AppendsFollowTheGrowthRule) {
  ScopedLocale c("C");
  LocaleString narrow("ab");
  narrow.append(L"cd");  // 8 bytes of room: required 10, doubled
  EXPECT_EQ(Text(narrow), "abcd");
  EXPECT_EQ(narrow.capacity(), 20u);
  narrow += L"e";  // 4 more fit in the room left
  EXPECT_EQ(Text(narrow), "abcde");
  EXPECT_EQ(narrow.capacity(), 20u);
  const wchar_t* none = nullptr;
  // A null source and a count of zero both add nothing, and neither may disturb the text already
  // there.
  narrow.append(none);
  narrow.append(L"zz", 0u);
  EXPECT_EQ(Text(narrow), "abcde");

  Utf8String utf8("ab");
  // The exact byte count is the room asked for: 2 + 2 = 4 required, doubled to 8. The locale path
  // would have asked for four bytes for this one character.
  utf8.append(L"\u00e9");
  EXPECT_EQ(Text(utf8), "ab\xC3\xA9");
  EXPECT_EQ(utf8.capacity(), 8u);

  WideString wide(L"ab");
  // Growth in wide characters: 2 held plus 2 for the two source bytes is 4, doubled to 8. The "!"
  // added next then fits without growing.
  wide.append("cd");
  EXPECT_EQ(Text(wide), std::wstring(L"abcd"));
  EXPECT_EQ(wide.capacity(), 8u);
  wide += LocaleString("!");
  EXPECT_EQ(Text(wide), std::wstring(L"abcd!"));
  const char* noText = nullptr;
  // A null pointer counts as empty even with a count of 3, so the size stays at 5.
  wide.append(noText, 3u);
  EXPECT_EQ(wide.size(), 5u);
}

TEST(StringConversion, PartialAppendsTakeWhatTheSourceHas) {
  ScopedLocale c("C");
  const WideString wideHello(L"hello");
  const LocaleString hello("hello");
  struct Case {
    uint32_t position, count;
    const char* expected;
  };
  // The count is cut to what follows the position: from 4 only "o" is left of the 100 asked for.
  // Position 5, equal to the length, is still valid and gives the empty text.
  const Case cases[] = {
      {2, WideString::npos, "llo"}, {1, 2, "el"}, {0, 0, ""}, {5, 3, ""}, {4, 100, "o"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << ", " << c.count);
    LocaleString narrow(">");
    narrow.append(wideHello, c.position, c.count);
    EXPECT_EQ(Text(narrow), std::string(">") + c.expected);
    WideString wide(L">");
    wide.append(hello, c.position, c.count);
    // The expected text is built narrow and then converted, so one table serves both directions.
    // This works because the texts are ASCII, which converts one to one in "C".
    EXPECT_EQ(Text(wide), Text(WideString(LocaleString(">") + c.expected)));
  }
}

TEST(StringConversion, PartialAppendBeyondTheSourceRaisesOffsetOutOfRange) {
  LocaleString narrow("keep");
  // The source has three characters, so position 3 would still be its end and 4 is the first one
  // refused. The two directions report different lines, which tells their checks apart.
  ExpectRaise<exception::OutOfRange2>([&] { narrow.append(WideString(L"abc"), 4, 1); }, kStringUnit,
                                      1604);
  EXPECT_EQ(Text(narrow), "keep");
  WideString wide(L"keep");
  ExpectRaise<exception::OutOfRange2>([&] { wide.append(LocaleString("abc"), 4, 1); }, kStringUnit,
                                      1631);
  EXPECT_EQ(Text(wide), std::wstring(L"keep"));
  try {
    // The position is checked even when nothing is asked for: 1 lies beyond an empty source, so a
    // count of zero does not avoid the error.
    wide.append(LocaleString(""), 1, 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::OutOfRange& e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
}

TEST(StringConversion, ConcatenationCopiesThenAppends) {
  ScopedLocale c("C");
  const LocaleString ab("ab");
  const LocaleString withArray = ab + L"c";
  EXPECT_EQ(Text(withArray), "abc");
  EXPECT_EQ(withArray.capacity(), 12u);  // exact copy of 2, then 4 bytes of room: 2 x 6
  EXPECT_EQ(Text(Utf8String("x") + WideString(L"\u00e9")), "x\xC3\xA9");

  const WideString wab(L"ab");
  // An exact copy of 2, then 3 required and doubled to 6. The narrow sum above reaches 12 because
  // it reserves four bytes for its one wide character.
  const WideString wideWithArray = wab + "c";
  EXPECT_EQ(Text(wideWithArray), std::wstring(L"abc"));
  EXPECT_EQ(wideWithArray.capacity(), 6u);
  EXPECT_EQ(Text(wab + LocaleString("cd")), std::wstring(L"abcd"));
  EXPECT_EQ(Text(wab), std::wstring(L"ab"));
}

// Sizes are checked before anything is read or allocated: the counts below are far beyond
// the buffers, and no conversion may touch them.
TEST(StringConversion, OversizedConversionsRaiseOutOfRangeBeforeAllocating) {
  static const char narrowText[] = "x";
  static const wchar_t wideText[] = L"x";
  // The same type, file and line are expected for every case below, because each of them must stop
  // at the checked multiplication that works out the room.
  auto expectOutOfRange = [](auto f) {
    ExpectRaise<exception::OutOfRange>(f, kSafeIntegerUnit, kLineMultiplyOverflow);
  };
  // (n + 1) x 4 bytes for a wide buffer; 4 bytes per wide character for iconv's room.
  expectOutOfRange([&] { WideString w(narrowText, 0x3FFFFFFFu); });
  // 0x40000000 x 4 is 2^32, the first product that does not fit in 32 bits. The wide buffer above
  // gets there with a count one lower, since it also makes room for the terminator.
  expectOutOfRange([&] { LocaleString s(wideText, 0x40000000u); });
  expectOutOfRange([&] { AsciiString s(wideText, 0x40000000u); });

  LocaleString narrow("keep");
  // The room is worked out before the old buffer is given up or grown, so after both failures the
  // text and the capacity of 4 are as they were.
  expectOutOfRange([&] { narrow.assign(wideText, 0x40000000u); });
  expectOutOfRange([&] { narrow.append(wideText, 0x40000000u); });
  EXPECT_EQ(Text(narrow), "keep");
  EXPECT_EQ(narrow.capacity(), 4u);

  WideString wide(L"keep");
  expectOutOfRange([&] { wide.assign(narrowText, 0x3FFFFFFFu); });
  expectOutOfRange([&] { wide.append(narrowText, 0x40000000u); });
  EXPECT_EQ(Text(wide), std::wstring(L"keep"));
  EXPECT_EQ(wide.capacity(), 4u);
}

// ---- A locale whose character set iconv cannot open ----------------------------------

// Builds, in a directory of the test's own, a locale whose character set has a name that
// iconv does not know, and makes it the process's locale for one test.
class UnknownCharsetLocale : public testing::Test {
 protected:
  void SetUp() override {
    if (!scratch_.ok()) {
      GTEST_SKIP() << "no temporary directory";
    }
    dir_ = scratch_.path();
    // Takes the system's ASCII character map, replaces its name and compiles a locale from it.
    // With -c localedef writes its output despite warnings. Its exit status is dropped at the
    // semicolon: the closing test for LC_CTYPE decides, so a missing tool or map also ends in a
    // skip.
    const std::string command =
        "zcat /usr/share/i18n/charmaps/ANSI_X3.4-1968.gz 2>/dev/null"
        " | sed 's/^<code_set_name> .*/<code_set_name> QVNOSUCHCHARSET/' > '" +
        dir_ + "/charmap' && localedef -c -i POSIX -f '" + dir_ + "/charmap' '" + dir_ +
        "/qvunknown' >/dev/null 2>&1; test -f '" + dir_ + "/qvunknown/LC_CTYPE'";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "localedef cannot build the test locale";
    }
    // Copied into a string because a later setlocale may overwrite the text returned. It also
    // tells TearDown that there is something to restore: it stays empty if SetUp skips before this
    // point.
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    const char* oldPath = std::getenv("LOCPATH");
    hadLocPath_ = oldPath != nullptr;
    // An unset variable and an empty one are different states, so the flag is kept apart from the
    // value. The value is copied before setenv, which may invalidate the pointer from getenv.
    if (hadLocPath_) {
      savedLocPath_ = oldPath;
    }
    // Has to come before setlocale, which searches this directory for "qvunknown".
    setenv("LOCPATH", dir_.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "qvunknown") != nullptr;
    if (!active_) {
      GTEST_SKIP() << "the test locale cannot be set";
    }
  }

  // googletest runs this even when SetUp has skipped, hence the test for a saved locale. LOCPATH
  // is put back first so that setlocale looks up the saved name along the original path.
  void TearDown() override {
    if (!savedLocale_.empty()) {
      if (hadLocPath_) {
        setenv("LOCPATH", savedLocPath_.c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
      std::setlocale(LC_ALL, savedLocale_.c_str());
    }
  }

  // As a member it exists before SetUp and outlasts TearDown, so the compiled locale has its
  // directory for as long as it may be in use.
  zerira_test::ScratchDirectory scratch_{"charset"};
  std::string dir_;
  std::string savedLocale_;
  std::string savedLocPath_;
  bool hadLocPath_ = false;
  bool active_ = false;
};

TEST_F(UnknownCharsetLocale, ConversionsRaiseInvalidLocaleAndKeepTheText) {
  constexpr char kIConvUnit[] = "qv/kep/osdep/IConv";
  constexpr int32_t kLineOpenFailed = 71;

  LocaleString narrow("keep");
  // The source is not empty, so a conversion has to be opened, and that fails. The text and its
  // terminator must survive; the capacity is left unchecked.
  ExpectRaise<exception::InvalidLocale>([&] { narrow.append(L"more"); }, kIConvUnit,
                                        kLineOpenFailed);
  EXPECT_EQ(Text(narrow), "keep");
  EXPECT_EQ(narrow.c_str()[4], '\0');
  ExpectRaise<exception::InvalidLocale>([&] { narrow.assign(L"new"); }, kIConvUnit,
                                        kLineOpenFailed);
  EXPECT_EQ(Text(narrow), "keep");

  WideString wide(L"keep");
  ExpectRaise<exception::InvalidLocale>([&] { wide.append("more"); }, kIConvUnit, kLineOpenFailed);
  EXPECT_EQ(Text(wide), std::wstring(L"keep"));
  EXPECT_EQ(wide.c_str()[4], 0);
  ExpectRaise<exception::InvalidLocale>([&] { WideString w("abc"); }, kIConvUnit, kLineOpenFailed);

  // The fixed character set and the UTF-8 codec do not depend on the locale.
  EXPECT_EQ(Text(AsciiString(L"ok")), "ok");
  EXPECT_EQ(Text(Utf8String(L"ok")), "ok");
  // Nor does an empty source, which opens no conversion.
  EXPECT_EQ(LocaleString(L"").size(), 0u);
}

// ---- Serial forms -------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

template <class S>
Bytes Serialized(const S& s) {
  // Exactly the announced size, filled with 0xEE, a value that none of the expected records
  // contains, so a byte left unwritten shows up in the comparison.
  Bytes out(s.SerializedSize(), 0xEE);
  uint8_t* cursor = out.data();
  s.Serialize(cursor, out.data() + out.size());
  // Serialize moves the cursor it is given. Ending exactly at the end proves that SerializedSize
  // and the bytes written agree.
  EXPECT_EQ(cursor, out.data() + out.size());
  return out;
}

// Deserialises `record` into a string that held other text, checks the cursor, returns it.
template <class S>
S Deserialized(const Bytes& record) {
  S s;
  // Three old characters make sure that Deserialize replaces the text: if it appended, "zzz" would
  // still stand in front of the result.
  s.append(3, static_cast<typename S::value_type>('z'));
  const uint8_t* cursor = record.data();
  s.Deserialize(cursor, record.data() + record.size());
  EXPECT_EQ(cursor, record.data() + record.size());
  return s;
}

// The form is a four-byte length, low byte first, then the bytes with no terminator. An embedded
// NUL is counted like any other byte, so "a\0b" has length 3.
TEST(StringSerialForm, Utf8StringIsCounted) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {0, 0, 0, 0}},
      {"ab", {2, 0, 0, 0, 'a', 'b'}},
      {"\xC3\xA9", {2, 0, 0, 0, 0xC3, 0xA9}},
      {std::string("a\0b", 3), {3, 0, 0, 0, 'a', 0, 'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Utf8String s(c.text.data(), static_cast<uint32_t>(c.text.size()));
    EXPECT_EQ(s.SerializedSize(), c.bytes.size());
    EXPECT_EQ(Serialized(s), c.bytes);
    EXPECT_EQ(Text(Deserialized<Utf8String>(c.bytes)), c.text);
  }
}

TEST(StringSerialForm, WideStringIsCountedUtf8) {
  struct Case {
    std::wstring text;
    Bytes bytes;
    // False where writing loses the value: 0x80000000 is written as '?', so reading gives back
    // another text. 0x7FFFFFFF still survives, in the old six-byte form of UTF-8.
    bool roundTrips;
  };
  const Case cases[] = {
      {L"", {0, 0, 0, 0}, true},
      {L"\u00e9", {2, 0, 0, 0, 0xC3, 0xA9}, true},
      {L"a\u20ac", {4, 0, 0, 0, 'a', 0xE2, 0x82, 0xAC}, true},
      {std::wstring{wchar_t(0x7FFFFFFF)}, {6, 0, 0, 0, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, true},
      {std::wstring{L'A', static_cast<wchar_t>(0x80000000u)}, {2, 0, 0, 0, 'A', '?'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");
    const WideString s(c.text.data(), static_cast<uint32_t>(c.text.size()));
    // The length field counts encoded bytes and not characters: U+00E9 is one character but gives
    // 2, and so a record of six bytes.
    EXPECT_EQ(s.SerializedSize(), c.bytes.size());
    EXPECT_EQ(Serialized(s), c.bytes);
    if (c.roundTrips) {
      const WideString back = Deserialized<WideString>(c.bytes);
      EXPECT_EQ(Text(back), c.text);
      // Reading reserves the exact number of characters, not one per byte: the three bytes of
      // U+20AC need room for only one.
      EXPECT_EQ(back.capacity(), c.text.size());
    }
  }
  // The same characters give the same bytes as a Utf8String.
  EXPECT_EQ(Serialized(WideString(L"\u00e9")), Serialized(Utf8String("\xC3\xA9")));
}

// Here the length includes a final NUL that is also written: "ab" has length 3 and a record of 7
// bytes, and the empty text has length 1. This differs from the counted form of the other two
// strings.
TEST(StringSerialForm, LocaleAndAsciiStringsAreTerminated) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {1, 0, 0, 0, 0}},
      {"ab", {3, 0, 0, 0, 'a', 'b', 0}},
      {std::string("a\0b", 3), {4, 0, 0, 0, 'a', 0, 'b', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t length = static_cast<uint32_t>(c.text.size());
    const LocaleString locale(c.text.data(), length);
    EXPECT_EQ(locale.SerializedSize(), c.bytes.size());
    EXPECT_EQ(Serialized(locale), c.bytes);
    EXPECT_EQ(Text(Deserialized<LocaleString>(c.bytes)), c.text);
    const AsciiString ascii(c.text.data(), length);
    EXPECT_EQ(Serialized(ascii), c.bytes);
    EXPECT_EQ(Text(Deserialized<AsciiString>(c.bytes)), c.text);
  }
  // The length field is little-endian over all four bytes.
  const LocaleString longer(std::string(0x12C, 'x').c_str());
  // 300 characters and the NUL make 301, or 0x12D, written as 2D 01 00 00. The record is that plus
  // the four bytes of the length.
  const Bytes record = Serialized(longer);
  ASSERT_EQ(record.size(), 0x12Cu + 5);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{0x2D, 0x01, 0, 0}));
}

TEST(StringSerialForm, RecordsFollowEachOther) {
  const LocaleString first("one");
  const WideString second(L"tw\u00f6");
  const Utf8String third("3");
  // Records of 8, 8 and 5 bytes. Each Serialize starts where the one before left the shared
  // cursor, so no padding or separator may come between them.
  Bytes buffer(first.SerializedSize() + second.SerializedSize() + third.SerializedSize());
  uint8_t* out = buffer.data();
  uint8_t* const outEnd = buffer.data() + buffer.size();
  first.Serialize(out, outEnd);
  second.Serialize(out, outEnd);
  third.Serialize(out, outEnd);
  EXPECT_EQ(out, outEnd);

  LocaleString a;
  WideString b;
  Utf8String c;
  // The records carry no type, so they have to be read in the order and with the types they were
  // written in; the length alone tells where the next one starts.
  const uint8_t* in = buffer.data();
  a.Deserialize(in, buffer.data() + buffer.size());
  b.Deserialize(in, buffer.data() + buffer.size());
  c.Deserialize(in, buffer.data() + buffer.size());
  EXPECT_EQ(in, buffer.data() + buffer.size());
  EXPECT_EQ(Text(a), "one");
  EXPECT_EQ(Text(b), std::wstring(L"tw\u00f6"));
  EXPECT_EQ(Text(c), "3");
}

TEST(StringSerialForm, DeserialisingFollowsTheFitRule) {
  LocaleString s;
  // A buffer is kept only if the new text fits and fills at least half of it. With 3 characters,
  // 100 is far above 2 x 3, so an exact buffer of 3 takes its place.
  s.reserve(100);
  const Bytes abc{4, 0, 0, 0, 'a', 'b', 'c', 0};
  const uint8_t* cursor = abc.data();
  s.Deserialize(cursor, abc.data() + abc.size());
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.capacity(), 3u);

  WideString w;
  w.reserve(4);
  const Bytes two{2, 0, 0, 0, 'x', 'y'};
  cursor = two.data();
  w.Deserialize(cursor, two.data() + two.size());
  EXPECT_EQ(Text(w), std::wstring(L"xy"));
  EXPECT_EQ(w.capacity(), 4u);  // 2 <= 4 <= 4: kept

  // The extra 0xAA stands for data that follows the record: the cursor must stop in front of it,
  // after four bytes. Zero characters also fail the fit rule, so the capacity drops to 0.
  const Bytes empty{0, 0, 0, 0, 0xAA};
  cursor = empty.data();
  w.Deserialize(cursor, empty.data() + empty.size());
  EXPECT_EQ(w.size(), 0u);
  EXPECT_EQ(w.capacity(), 0u);
  EXPECT_EQ(cursor, empty.data() + 4);

  // A Utf8String takes its bytes as they are.
  Utf8String u;
  // Nothing is decoded on reading, so the malformed pair is accepted here. It raises
  // InvalidSequence only when something decodes it, such as a conversion to WideString.
  const Bytes malformed{2, 0, 0, 0, 0xC3, 0x28};
  cursor = malformed.data();
  u.Deserialize(cursor, malformed.data() + malformed.size());
  EXPECT_EQ(Text(u), "\xC3\x28");
}

TEST(StringSerialForm, SerialisingIntoShortRoomWritesNothing) {
  const LocaleString locale("ab");
  const WideString wide(L"\u00e9");
  const Utf8String utf8("abc");
  auto check = [](const auto& s) {
    // One byte too few. The length field alone would fit, so finding each byte still 0xEE shows
    // that the whole record is measured before the first byte is written.
    Bytes room(s.SerializedSize() - 1, 0xEE);
    uint8_t* cursor = room.data();
    ExpectRaise<exception::BufferOverflow>([&] { s.Serialize(cursor, room.data() + room.size()); },
                                           nullptr, 0);
    EXPECT_EQ(cursor, room.data());
    EXPECT_EQ(room, Bytes(room.size(), 0xEE));
    // A cursor beyond the end.
    Bytes big(16);
    // The end lies four bytes before the cursor. The room left is negative, and taken as an
    // unsigned number it would look huge, so this order needs a check of its own.
    uint8_t* beyond = big.data() + 8;
    ExpectRaise<exception::BufferOverflow>([&] { s.Serialize(beyond, big.data() + 4); }, nullptr,
                                           0);
    EXPECT_EQ(beyond, big.data() + 8);
  };
  check(locale);
  check(wide);
  check(utf8);
}

TEST(StringSerialForm, MalformedRecordsLeaveStringAndCursor) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* file;  // null: no location
    int32_t line;
  };
  // The first three cases run out of input and carry no location. The last two have all the bytes
  // they announce but break the form: the last counted byte is 'c' and not NUL, or the length is
  // 0, which leaves no place for the NUL that even an empty text has.
  const Case terminated[] = {
      {"short length field", {3, 0, 0}, nullptr, 0},
      {"no bytes", {}, nullptr, 0},
      {"length beyond input", {5, 0, 0, 0, 'a', 'b', 0}, nullptr, 0},
      {"no final NUL", {3, 0, 0, 0, 'a', 'b', 'c'}, kStringUnit, 1660},
      {"length 0", {0, 0, 0, 0}, kStringUnit, 1660},
  };
  for (const Case& c : terminated) {
    SCOPED_TRACE(c.name);
    LocaleString s("keep");
    const uint8_t* cursor = c.bytes.data();
    ExpectRaise<exception::DeserializationError>(
        [&] { s.Deserialize(cursor, c.bytes.data() + c.bytes.size()); }, c.file, c.line);
    // The record is checked before the string or the caller's cursor is touched, so a caller can
    // still tell where the bad record began.
    EXPECT_EQ(Text(s), "keep");
    EXPECT_EQ(cursor, c.bytes.data());
  }

  // For the last case, 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and seem to fit the five bytes
  // given. The length has to be held against the bytes that remain.
  const Case counted[] = {
      {"short length field", {1, 0}, nullptr, 0},
      {"length beyond input", {3, 0, 0, 0, 'a', 'b'}, nullptr, 0},
      {"length near 2^32", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, nullptr, 0},
  };
  for (const Case& c : counted) {
    SCOPED_TRACE(c.name);
    WideString w(L"keep");
    Utf8String u("keep");
    const uint8_t* cursor = c.bytes.data();
    const uint8_t* end = c.bytes.data() + c.bytes.size();
    ExpectRaise<exception::DeserializationError>([&] { w.Deserialize(cursor, end); }, c.file,
                                                 c.line);
    ExpectRaise<exception::DeserializationError>([&] { u.Deserialize(cursor, end); }, c.file,
                                                 c.line);
    EXPECT_EQ(Text(w), std::wstring(L"keep"));
    EXPECT_EQ(Text(u), "keep");
    EXPECT_EQ(cursor, c.bytes.data());
  }

  // Malformed or cut UTF-8 in a WideString record.
  const Case utf8[] = {
      {"malformed", {2, 0, 0, 0, 0xC3, 0x28}, "qv/kep/Utf8ToWide", 62},
      {"cut by the record's end", {1, 0, 0, 0, 0xC3, 0xA9}, "qv/kep/Utf8ToWide", 171},
  };
  for (const Case& c : utf8) {
    SCOPED_TRACE(c.name);
    WideString w(L"keep");
    const uint8_t* cursor = c.bytes.data();
    // The record is long enough here, so the error comes from the decoder and has its type. In the
    // second case the length of 1 covers only C3: the A9 behind it would complete the character
    // but belongs to what follows, and must not be used.
    ExpectRaise<exception::InvalidSequence>(
        [&] { w.Deserialize(cursor, c.bytes.data() + c.bytes.size()); }, c.file, c.line);
    EXPECT_EQ(Text(w), std::wstring(L"keep"));
    EXPECT_EQ(cursor, c.bytes.data());
  }

  // A cursor beyond the end.
  const Bytes some{0, 0, 0, 0};
  // The end is two bytes before the cursor, so not even the length field may be read, although the
  // four bytes exist.
  const uint8_t* beyond = some.data() + 4;
  Utf8String u;
  ExpectRaise<exception::DeserializationError>([&] { u.Deserialize(beyond, some.data() + 2); },
                                               nullptr, 0);
}

}  // namespace
}  // namespace qv::kep
