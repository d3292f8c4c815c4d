// Tests of the UTF-8 decoder and encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qv/kep/Exception.h"
#include "qv/kep/Utf8ToWide.h"
#include "qv/kep/WideToUtf8.h"
#include "test_support.h"

namespace qv::kep {
namespace {

using test_support::ExpectRaise;

// The tests identify a raise by unit name and line number. Numbers such as 62, 171 or 285 below
// are positions in these two units, compared with the exception's own file and line, so a raise
// site that moves needs its number changed here too.
constexpr char kDecoderUnit[] = "qv/kep/Utf8ToWide";
constexpr char kEncoderUnit[] = "qv/kep/WideToUtf8";

// Bytes copied into a heap block of exactly their size, so that a read past the end is
// caught by AddressSanitizer.
class ExactBytes {
 public:
  explicit ExactBytes(const std::vector<unsigned char>& bytes)
      : size_(bytes.size()), data_(new char[bytes.empty() ? 1 : bytes.size()]) {
    // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
    // bytes, so the copy is skipped. size_ stays 0 and begin() equals end().
    if (!bytes.empty()) {
      std::memcpy(data_.get(), bytes.data(), bytes.size());
    }
  }
  const char* begin() const { return data_.get(); }
  const char* end() const { return data_.get() + size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

struct ValidForm {
  std::vector<unsigned char> bytes;
  uint32_t value;
};

// Each length from one to six bytes appears with its lowest and highest value, for example 0x800
// and 0xFFFF for three bytes. The codec covers 31 bits, so 0xD800 and values above 0x10FFFF count
// as valid here. Continuation bytes carry six bits each: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
const ValidForm kValidForms[] = {
    {{0x00}, 0x00},
    {{0x41}, 0x41},
    {{0x7F}, 0x7F},
    {{0xC2, 0x80}, 0x80},
    {{0xC3, 0xA9}, 0xE9},
    {{0xDF, 0xBF}, 0x7FF},
    {{0xE0, 0xA0, 0x80}, 0x800},
    {{0xED, 0xA0, 0x80}, 0xD800},
    {{0xEF, 0xBF, 0xBF}, 0xFFFF},
    {{0xF0, 0x90, 0x80, 0x80}, 0x10000},
    {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
    {{0xF4, 0x90, 0x80, 0x80}, 0x110000},
    {{0xF7, 0xBF, 0xBF, 0xBF}, 0x1FFFFF},
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, 0x200000},
    {{0xFB, 0xBF, 0xBF, 0xBF, 0xBF}, 0x3FFFFFF},
    {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 0x4000000},
    {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0x7FFFFFFF},
};

TEST(Utf8Codec, DecodesAndEncodesEveryFormLength) {
  for (const ValidForm& form : kValidForms) {
    SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << form.value);
    const ExactBytes in(form.bytes);
    const uint32_t length = static_cast<uint32_t>(form.bytes.size());

    // No table entry decodes to -1, so a decoder that returns the right length but stores nothing
    // fails the comparison below.
    wchar_t value = -1;
    EXPECT_EQ(DecodeUtf8Char(&value, in.begin(), in.end(), false), length);
    EXPECT_EQ(static_cast<uint32_t>(value), form.value);
    // With the last argument true the call only measures, which is why a null destination is
    // accepted.
    EXPECT_EQ(DecodeUtf8Char(nullptr, in.begin(), in.end(), true), length);
    EXPECT_EQ(CountUtf8Chars(in.begin(), in.end()), 1u);

    value = -1;
    // The block holds a single character, so the position after it must be the end of the block.
    EXPECT_EQ(NextUtf8Char(in.begin(), in.end(), &value), in.end());
    EXPECT_EQ(static_cast<uint32_t>(value), form.value);

    char out[6] = {};
    EXPECT_EQ(EncodeUtf8Char(out, out + 6, form.value, false), static_cast<int32_t>(length));
    EXPECT_EQ(EncodeUtf8Char(nullptr, nullptr, form.value, true), static_cast<int32_t>(length));
    EXPECT_EQ(std::memcmp(out, in.begin(), length), 0);
  }
}

TEST(Utf8Codec, EveryValueSurvivesEncodingAndDecoding) {
  // All values up to 0x220000, then a stride through the five- and six-byte ranges with
  // the boundaries of each form.
  std::vector<uint32_t> values;
  // The dense part runs past 0x1FFFFF, the last four-byte value, and so takes in the start of the
  // five-byte range.
  for (uint32_t v = 0; v < 0x220000u; ++v) {
    values.push_back(v);
  }
  // The stride is odd, so the low six bits change at each step and the last continuation byte goes
  // through all its 64 values instead of repeating a few.
  for (uint64_t v = 0x220000u; v <= 0x7FFFFFFFu; v += 0x1F3D) {
    values.push_back(static_cast<uint32_t>(v));
  }
  for (uint32_t v : {0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFEu, 0x7FFFFFFFu}) {
    values.push_back(v);
  }

  // Plain checks in the loop keep the sweep fast; the first mismatch is reported.
  for (uint32_t v : values) {
    char buffer[6];
    const int32_t length = EncodeUtf8Char(buffer, buffer + 6, v, false);
    wchar_t decoded = 0;
    // The length is tested first because a negative result, -1 or -2, would put buffer + length
    // before the buffer in the decoding call.
    if (length <= 0 ||
        DecodeUtf8Char(&decoded, buffer, buffer + length, false) != static_cast<uint32_t>(length) ||
        static_cast<uint32_t>(decoded) != v) {
      FAIL() << "value 0x" << std::hex << v << " did not survive";
    }
  }
}

struct Malformed {
  std::vector<unsigned char> bytes;
  int32_t line;
};

// Each multi-byte lead comes with its full number of bytes, so these raise for their content and
// not for being cut. The raise line depends on the form: 62 for stray continuation bytes and
// two-byte forms, 76 for three bytes, 95 for four, 137 for five and six, 151 for FE and FF.
// Several entries are overlong by one value: E0 9F BF would give 0x7FF, which fits in two bytes.
const Malformed kMalformed[] = {
    {{0x80}, 62},
    {{0xBF}, 62},
    {{0xC0, 0x80}, 62},
    {{0xC1, 0xBF}, 62},
    {{0xC3, 0x28}, 62},
    {{0xC3, 0xC3}, 62},
    {{0xE0, 0x9F, 0xBF}, 76},
    {{0xE0, 0x80, 0x80}, 76},
    {{0xE1, 0x80, 0x28}, 76},
    {{0xEF, 0xC0, 0x80}, 76},
    {{0xF0, 0x8F, 0xBF, 0xBF}, 95},
    {{0xF1, 0x80, 0x80, 0x28}, 95},
    {{0xF7, 0x7F, 0x80, 0x80}, 95},
    {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, 137},
    {{0xF9, 0x80, 0x80, 0x80, 0x7F}, 137},
    {{0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, 137},
    {{0xFD, 0x80, 0x80, 0x80, 0x80, 0xC0}, 137},
    {{0xFE}, 151},
    {{0xFF}, 151},
};

TEST(Utf8Codec, MalformedSequencesRaiseAtTheirSite) {
  for (const Malformed& bad : kMalformed) {
    SCOPED_TRACE(testing::Message()
                 << "line " << bad.line << ", lead 0x" << std::hex << int(bad.bytes[0]));
    const ExactBytes in(bad.bytes);
    ExpectRaise<exception::InvalidSequence>(
        [&] { DecodeUtf8Char(nullptr, in.begin(), in.end(), true); }, kDecoderUnit, bad.line);
    ExpectRaise<exception::InvalidSequence>([&] { CountUtf8Chars(in.begin(), in.end()); },
                                            kDecoderUnit, bad.line);
    wchar_t value;
    ExpectRaise<exception::InvalidSequence>([&] { NextUtf8Char(in.begin(), in.end(), &value); },
                                            kDecoderUnit, bad.line);

    // After a good character the conversion keeps what it wrote and stops on the bad one.
    std::vector<unsigned char> withPrefix{'A'};
    withPrefix.insert(withPrefix.end(), bad.bytes.begin(), bad.bytes.end());
    const ExactBytes prefixed(withPrefix);
    wchar_t out[8] = {};
    const char* cursor = prefixed.begin();
    ExpectRaise<exception::InvalidSequence>(
        [&] { ConvertUtf8ToWide(cursor, prefixed.end(), out, out + 8); }, kDecoderUnit, bad.line);
    EXPECT_EQ(out[0], L'A');
    EXPECT_EQ(cursor, prefixed.begin() + 1);
  }
}

TEST(Utf8Codec, CutSequenceIsReportedWithoutReadingPastTheEnd) {
  for (const ValidForm& form : kValidForms) {
    // Starting at 1 and stopping below the full size skips the one-byte forms, which cannot be
    // cut.
    for (size_t cut = 1; cut < form.bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << form.value << " cut to " << cut);
      const ExactBytes in({form.bytes.begin(), form.bytes.begin() + cut});

      // The decoder does not raise on a cut sequence. It returns the length the lead byte calls
      // for, which is larger than what is there, and each caller turns that into a raise at its
      // own line: 171, 323 or 285.
      EXPECT_GT(DecodeUtf8Char(nullptr, in.begin(), in.end(), true), cut);
      ExpectRaise<exception::InvalidSequence>([&] { CountUtf8Chars(in.begin(), in.end()); },
                                              kDecoderUnit, 171);
      wchar_t value = 0;
      ExpectRaise<exception::InvalidSequence>([&] { NextUtf8Char(in.begin(), in.end(), &value); },
                                              kDecoderUnit, 323);

      wchar_t out[8] = {};
      const char* cursor = in.begin();
      ExpectRaise<exception::InvalidSequence>(
          [&] { ConvertUtf8ToWide(cursor, in.end(), out, out + 8); }, kDecoderUnit, 285);
      EXPECT_EQ(cursor, in.begin());
      ExpectRaise<exception::InvalidSequence>(
          [&] { ConvertAllUtf8ToWide(in.begin(), in.end(), out, out + 8); }, kDecoderUnit, 285);
      ExpectRaise<exception::InvalidSequence>(
          [&] { delete[] NewWideFromUtf8(in.begin(), static_cast<uint32_t>(cut)); }, kDecoderUnit,
          171);
    }
  }
  // Bytes present before the cut are still checked first.
  const ExactBytes badThenCut({0xE0, 0x80});
  // E0 calls for three bytes and only two are present, but 80 is already too low after E0. The
  // raise is therefore the malformed one at 76 and not the cut one at 171.
  ExpectRaise<exception::InvalidSequence>(
      [&] { CountUtf8Chars(badThenCut.begin(), badThenCut.end()); }, kDecoderUnit, 76);
}

TEST(Utf8Codec, CountsCharactersAndBytes) {
  const ExactBytes text({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x90, 0x80, 0x80, 0x00});
  // Characters of 1, 2, 3, 4 and 1 bytes make five; the NUL is counted like the others and does
  // not end the text.
  EXPECT_EQ(CountUtf8Chars(text.begin(), text.end()), 5u);
  EXPECT_EQ(CountUtf8Chars(text.begin(), text.begin()), 0u);
  EXPECT_EQ(CountUtf8Chars(nullptr, text.end()), 0u);

  const wchar_t wide[] = {0x41, 0x800};
  // The third argument limits the bytes. 0x41 takes one and 0x800 takes three, so a limit of 3
  // stops after the first character and a limit of 4 admits both.
  EXPECT_EQ(CountUtf8Bytes(wide, wide + 2, 3), 1u);
  EXPECT_EQ(CountUtf8Bytes(wide, wide + 2, 4), 4u);
  EXPECT_EQ(CountUtf8Bytes(wide + 1, wide + 2, 2), 0u);  // the first character alone is too big
  EXPECT_EQ(CountUtf8Bytes(wide, wide + 2), 4u);
  EXPECT_EQ(CountUtf8Bytes(wide, wide), 0u);
  EXPECT_EQ(CountUtf8Bytes(nullptr, wide + 2), 0u);
  EXPECT_EQ(CountUtf8Bytes(L"a\u00e9\u20ac"), 6u);

  // A value without a form counts as the one '?' the conversions write for it.
  const wchar_t topBit[] = {static_cast<wchar_t>(0x80000000u), static_cast<wchar_t>(0xFFFFFFFFu)};
  EXPECT_EQ(CountUtf8Bytes(topBit, topBit + 2), 2u);
}

TEST(Utf8Codec, EncoderRejectsTopBitAndShortRoomWithoutWriting) {
  char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  for (uint32_t v : {0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(EncodeUtf8Char(out, out + 6, v, false), -1);
    EXPECT_EQ(EncodeUtf8Char(out, out + 6, v, true), -1);
  }
  // The two failures have different codes: -1 for a value with no form, whether measuring or
  // writing, and -2 for a form longer than the room. 0x800 needs three bytes and gets two.
  EXPECT_EQ(EncodeUtf8Char(out, out + 2, 0x800, false), -2);
  EXPECT_EQ(EncodeUtf8Char(out, out, 0x41, false), -2);
  EXPECT_EQ(std::string(out, 6), "xxxxxx");
}

TEST(Utf8Codec, ConversionsStopAtTheRoomAndReportWhatIsLeft) {
  const wchar_t wide[] = {0x800};
  char two[2];
  const wchar_t* wcursor = wide;
  // Too little room is not an error for the cursor version: it returns the bytes written and
  // leaves the cursor on the first character that did not fit. The ConvertAll version raises in
  // the same situation.
  EXPECT_EQ(ConvertWideToUtf8(wcursor, wide + 1, two, two + 2), 0u);
  EXPECT_EQ(wcursor, wide);
  ExpectRaise<exception::BufferOverflow>(
      [&] { ConvertAllWideToUtf8(wide, wide + 1, two, two + 2); }, kEncoderUnit, 262);

  const ExactBytes three({'a', 'b', 'c'});
  wchar_t room[2];
  ExpectRaise<exception::BufferOverflow>(
      [&] { ConvertAllUtf8ToWide(three.begin(), three.end(), room, room + 2); }, kDecoderUnit, 299);
  const char* cursor = three.begin();
  EXPECT_EQ(ConvertUtf8ToWide(cursor, three.end(), room, room + 2), 2u);
  EXPECT_EQ(cursor, three.begin() + 2);

  // Values without a form become one '?' each.
  const wchar_t mixed[] = {L'a', static_cast<wchar_t>(0x80000000u), 0xE9};
  char out[8] = {};
  // The bytes are one for 'a', one for the '?' and two for 0xE9.
  EXPECT_EQ(ConvertAllWideToUtf8(mixed, mixed + 3, out, out + 8), 4u);
  EXPECT_EQ(std::string(out, 4), "a?\xC3\xA9");
}

TEST(Utf8Codec, EncodingIntoEveryRoomSizeWritesWholeCharactersOnly) {
  // One-, two-, three-, six-byte forms and a '?' for a value without a form.
  const wchar_t text[] = {L'a',   0xE9,       static_cast<wchar_t>(0x80000000u),
                          0x20AC, 0x7FFFFFFF, static_cast<wchar_t>(0xFFFFFFFFu)};
  const std::string full = "a\xC3\xA9?\xE2\x82\xAC\xFD\xBF\xBF\xBF\xBF\xBF?";
  // The running sums of 1, 2, 1, 3, 6 and 1 bytes; these have to be kept in step with text and
  // full.
  const uint32_t ends[] = {1, 3, 4, 7, 13, 14};  // bytes after each whole character
  for (uint32_t room = 0; room <= full.size() + 1; ++room) {
    SCOPED_TRACE(room);
    uint32_t fits = 0;
    // Finds how many whole characters fit. For a room of 6, three fit and end at byte 4, because
    // the fourth would end at 7; bytes 4 and 5 must then stay unwritten.
    while (fits < 6 && ends[fits] <= room) {
      ++fits;
    }
    const uint32_t bytes = fits == 0 ? 0 : ends[fits - 1];
    EXPECT_EQ(CountUtf8Bytes(text, text + 6, room), bytes);

    // The four extra bytes beyond the room, together with any room left unused, keep their 'x'
    // unless the conversion writes where it should not.
    std::vector<char> out(room + 4, 'x');
    const wchar_t* cursor = text;
    EXPECT_EQ(ConvertWideToUtf8(cursor, text + 6, out.data(), out.data() + room), bytes);
    EXPECT_EQ(cursor, text + fits);
    EXPECT_EQ(std::string(out.data(), bytes), full.substr(0, bytes));
    EXPECT_EQ(std::string(out.data() + bytes, out.size() - bytes),
              std::string(out.size() - bytes, 'x'));
  }
}

TEST(Utf8Codec, EmptyNullAndBadDestinations) {
  wchar_t wroom[2];
  char room[2];
  const char* empty = "";
  const wchar_t* wempty = L"";

  EXPECT_EQ(ConvertAllUtf8ToWide(empty, empty, wroom, wroom + 2), 0u);
  EXPECT_EQ(ConvertAllWideToUtf8(wempty, wempty, room, room + 2), 0u);
  const char* nullCursor = nullptr;
  // A null source cursor gives 0 without a raise, even though the end pointer is not null.
  EXPECT_EQ(ConvertUtf8ToWide(nullCursor, empty + 1, wroom, wroom + 2), 0u);
  const wchar_t* wnullCursor = nullptr;
  EXPECT_EQ(ConvertWideToUtf8(wnullCursor, wempty + 1, room, room + 2), 0u);
  EXPECT_EQ(ConvertAllUtf8ToWide(nullptr, nullptr, wroom, wroom + 2), 0u);

  // With a null start and a non-null end, the ConvertAll versions report the source as not fully
  // converted, at the same lines as a destination that is too small. Two null pointers are simply
  // an empty source, as above.
  ExpectRaise<exception::BufferOverflow>(
      [&] { ConvertAllUtf8ToWide(nullptr, empty + 1, wroom, wroom + 2); }, kDecoderUnit, 299);
  ExpectRaise<exception::BufferOverflow>(
      [&] { ConvertAllWideToUtf8(nullptr, wempty + 1, room, room + 2); }, kEncoderUnit, 262);

  const char* cursor = empty;
  // The source is empty, so there is nothing to write, yet a null or reversed destination range is
  // still refused.
  ExpectRaise<exception::InvalidArgument>(
      [&] { ConvertUtf8ToWide(cursor, empty, nullptr, nullptr); }, kDecoderUnit, 272);
  ExpectRaise<exception::InvalidArgument>(
      [&] { ConvertUtf8ToWide(cursor, empty, wroom + 1, wroom); }, kDecoderUnit, 272);
  const wchar_t* wcursor = wempty;
  ExpectRaise<exception::InvalidArgument>(
      [&] { ConvertWideToUtf8(wcursor, wempty, nullptr, nullptr); }, kEncoderUnit, 230);
  ExpectRaise<exception::InvalidArgument>(
      [&] { ConvertWideToUtf8(wcursor, wempty, room + 1, room); }, kEncoderUnit, 230);

  // The 7 shows that the value is really set: at the end of the text NextUtf8Char stores 0 and
  // returns the pointer it was given.
  wchar_t value = 7;
  EXPECT_EQ(NextUtf8Char(nullptr, nullptr, &value), nullptr);
  EXPECT_EQ(value, 0);
  value = 7;
  EXPECT_EQ(NextUtf8Char(empty, empty, &value), empty);
  EXPECT_EQ(value, 0);
}

TEST(Utf8Codec, AllocatingConversionsAddTheTerminator) {
  // A null source gives a block with just the terminator, whatever length is passed. The caller
  // owns the block and frees it with delete[], hence the array form of unique_ptr.
  std::unique_ptr<wchar_t[]> none(NewWideFromUtf8(nullptr, 5));
  EXPECT_EQ(none[0], 0);
  std::unique_ptr<char[]> noBytes(NewUtf8FromWide(nullptr, nullptr));
  EXPECT_EQ(noBytes[0], 0);

  const char text[] = "a\xC3\xA9\xE2\x82\xAC";
  std::unique_ptr<wchar_t[]> wide(NewWideFromUtf8(text, 6));
  EXPECT_EQ(std::wstring(wide.get()), std::wstring(L"a\u00e9\u20ac"));

  std::unique_ptr<char[]> back(NewUtf8FromWide(wide.get()));
  EXPECT_STREQ(back.get(), text);
  // The range version stops after two characters, 'a' and 0xE9, which make three bytes before the
  // terminator.
  std::unique_ptr<char[]> part(NewUtf8FromWide(wide.get(), wide.get() + 2));
  EXPECT_STREQ(part.get(), "a\xC3\xA9");

  ExpectRaise<exception::InvalidSequence>([&] { delete[] NewWideFromUtf8("\xC3\x28", 2); },
                                          kDecoderUnit, 62);
}

}  // namespace
}  // namespace qv::kep
