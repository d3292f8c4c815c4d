// Tests of the SRP engine's hex and radix-64 text.
#include "srp/radix64.h"

#include "srp/bignum.h"
#include "srp/cstr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using srptest::Bytes;
using srptest::toHex;

Bytes withoutLeadingZeros(const Bytes& bytes) {
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) {
    ++first;
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
}

std::string encodeRadix64(const Bytes& bytes) {
  std::vector<char> text((8 * bytes.size() + 5) / 6 + 1, '#');
  EXPECT_EQ(bytesToRadix64(text.data(), bytes.data(), static_cast<uint32_t>(bytes.size())),
            text.data());
  return std::string(text.data());
}

Bytes decodeRadix64(const std::string& text) {
  Bytes bytes((6 * text.size() + 7) / 8 + 1, 0xEE);
  const int count = radix64ToBytes(bytes.data(), text.c_str());
  EXPECT_GE(count, 0);
  bytes.resize(count < 0 ? 0 : static_cast<size_t>(count));
  return bytes;
}

struct CountedStringDeleter {
  void operator()(CountedString* string) const { releaseCountedString(string); }
};
using CountedStringPtr = std::unique_ptr<CountedString, CountedStringDeleter>;

TEST(Radix64, EncodesBigEndianNumberWithoutLeadingZeroDigits) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x00, 0x01}, "1"},
      {{0xFF}, "3/"},
      {{0x01, 0x00, 0x00}, "G00"},
      {{0x00, 0x00}, ""},
      {{}, ""},
      {{0x3F}, "/"},
      {{0x3E}, "."},
      {{0x0A}, "A"},
      {{0x24}, "a"},
      {{0x40}, "10"},
      {{0xFF, 0xFF, 0xFF}, "////"},
      {{0x01, 0x00, 0x00, 0x00}, "10000"},
      {{0x00, 0x00, 0x00, 0x01, 0x00}, "40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toHex(c.bytes));
    EXPECT_EQ(encodeRadix64(c.bytes), c.text);
  }
}

TEST(Radix64, DecodesDigitsAfterBlanksUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"3/", {0xFF}},
      {"  G00", {0x01, 0x00, 0x00}},
      {"\t\n G00", {0x01, 0x00, 0x00}},
      {"G00:abc", {0x01, 0x00, 0x00}},
      {"000", {}},
      {"", {}},
      {":", {}},
      {":G00", {}},
      {"1", {0x01}},
      {"////", {0xFF, 0xFF, 0xFF}},
      {"10000", {0x01, 0x00, 0x00, 0x00}},
      {"400000", {0x01, 0x00, 0x00, 0x00, 0x00}},
      {"0040", {0x01, 0x00}},
      {"\rG00", {}},
      {"G0 0", {0x04, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toHex(decodeRadix64(c.text)), toHex(c.bytes));
  }
}

TEST(Radix64, RoundTripDropsOnlyLeadingZeroBytes) {
  std::mt19937 generator(4242);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t length = 0; length <= 130; ++length) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(byte(generator));
    }
    if (length % 4 == 1) {
      for (size_t i = 0; i < length / 3; ++i) {
        bytes[i] = 0;
      }
    }
    EXPECT_EQ(toHex(decodeRadix64(encodeRadix64(bytes))), toHex(withoutLeadingZeros(bytes)));
  }
}

TEST(Radix64, CountedStringForms) {
  CountedStringPtr string(newCountedString());
  ASSERT_NE(string, nullptr);
  const unsigned char bytes[] = {0x01, 0x00, 0x00, 0xFF};
  const char* text = radix64IntoCountedString(string.get(), bytes, sizeof bytes);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text, string->data);
  EXPECT_STREQ(text, "1003/");
  EXPECT_EQ(string->length, (8 * 4 + 5) / 6 + 1) << "the length stays as set for the encoding";

  CountedStringPtr decoded(newCountedString());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(countedStringFromRadix64(decoded.get(), "  1003/:trailing"), 4);
  EXPECT_EQ(decoded->length, 4);
  EXPECT_EQ(toHex(reinterpret_cast<unsigned char*>(decoded->data), 4), "010000ff");
  EXPECT_EQ(decoded->data[4], '\0');

  EXPECT_EQ(countedStringFromRadix64(decoded.get(), "000"), 0);
  EXPECT_EQ(decoded->length, 0);
}

TEST(Hex, EncodesUpperCaseWithoutLeadingZeroDigit) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x00, 0x0A, 0xFF}, "AFF"},   {{0x10, 0x00}, "1000"}, {{0x00, 0x00}, ""}, {{}, ""},
      {{0x01, 0x00, 0x0F}, "1000F"}, {{0xAB, 0xCD}, "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toHex(c.bytes));
    std::vector<char> text(2 * c.bytes.size() + 1, '#');
    EXPECT_EQ(bytesToHex(text.data(), c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              text.data());
    EXPECT_STREQ(text.data(), c.text);
  }
}

TEST(Hex, DecodesPairsWithAnOddFirstDigitAlone) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"ABC", {0x0A, 0xBC}},  {"g1", {0x01}}, {"", {}},       {"00ff", {0x00, 0xFF}},
      {"aBcD", {0xAB, 0xCD}}, {"7", {0x07}},  {"zz", {0x00}}, {"1000F", {0x01, 0x00, 0x0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes bytes(8, 0xEE);
    const int count = hexToBytes(bytes.data(), c.text);
    ASSERT_GE(count, 0);
    bytes.resize(static_cast<size_t>(count));
    EXPECT_EQ(toHex(bytes), toHex(c.bytes));
  }
}

TEST(Hex, DigitValues) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  EXPECT_EQ(hexDigitValue('g'), 0);
  EXPECT_EQ(hexDigitValue(':'), 0);
  EXPECT_EQ(hexDigitValue(static_cast<char>(0xE9)), 0);
}

TEST(Hex, RoundTripThroughCountedStringDropsLeadingZeroBytes) {
  CountedStringPtr string(newCountedString());
  ASSERT_NE(string, nullptr);
  const Bytes bytes = {0x00, 0x00, 0x05, 0x00, 0xC3};
  const char* text =
      hexIntoCountedString(string.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "500C3");
  EXPECT_EQ(string->length, 2 * 5 + 1);
  Bytes decoded(8);
  decoded.resize(static_cast<size_t>(hexToBytes(decoded.data(), text)));
  EXPECT_EQ(toHex(decoded), "0500c3");
}

TEST(BigToRadixText, WritesMostSignificantDigitFirst) {
  struct Case {
    uint32_t value;
    int radix;
    const char* text;
  };
  const Case cases[] = {
      {255, 16, "FF"}, {255, 64, "3/"},    {0, 16, "0"},   {0, 64, "0"},
      {5, 2, "101"},   {1234, 10, "1234"}, {64, 64, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
    CryptoPP::Integer* number = bigFromWord(c.value);
    ASSERT_NE(number, nullptr);
    char text[40];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(bigToRadixText(number, text, 0, c.radix), 0);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(bigCompareWord(number, static_cast<int32_t>(c.value)), 0) << "left unchanged";
    bigFree(number);
  }
}

TEST(BigToRadixText, LargeNumberMatchesRadix64Encoding) {
  const unsigned char bytes[] = {0x9C, 0x01, 0x7F, 0x00, 0xEE, 0x42, 0x10};
  CryptoPP::Integer* number = bigFromBytes(bytes, sizeof bytes);
  ASSERT_NE(number, nullptr);
  char text[40];
  EXPECT_EQ(bigToRadixText(number, text, 0, 64), 0);
  EXPECT_EQ(std::string(text), encodeRadix64(Bytes(bytes, bytes + sizeof bytes)));
  bigFree(number);
}

TEST(BigToRadixText, RefusesRadixOutsideTwoToSixtyFour) {
  CryptoPP::Integer* number = bigFromWord(7);
  ASSERT_NE(number, nullptr);
  char text[40] = "unchanged";
  for (int radix : {-1, 0, 1, 65}) {
    SCOPED_TRACE(radix);
    EXPECT_EQ(bigToRadixText(number, text, 0, radix), -1);
    EXPECT_STREQ(text, "unchanged");
  }
  bigFree(number);
}

TEST(Radix64, FieldFormKeepsTheZeroBytesItsDigitsStandFor) {
  struct Case {
    const char* bytesHex;  // what the field stands for
    const char* text;      // how the field form writes it
  };
  const Case cases[] = {
      {"00BC52B09B2ACA6EBD38912020D4F906", "0l5AmcohARhquaI0WrFa6"},
      {"DD95B2679579C457A909D3BD3D74F976", "3TbR9dbNd4Lwa9qxqzTFbs"},
      {"0001", "001"},
      {"00FF", "03/"},
      {"000001", "0001"},
      {"0010000000", "00G0000"},
      {"FF", "3/"},
      {"01", "1"},
      {"010000", "G00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesHex);
    const Bytes bytes = srptest::fromHex(c.bytesHex);
    CountedString* text = newCountedString();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(
        radix64FieldIntoCountedString(text, bytes.data(), static_cast<uint32_t>(bytes.size())),
        nullptr);
    EXPECT_STREQ(text->data, c.text);
    std::vector<unsigned char> out(std::strlen(c.text) + 8);
    const int count = radix64ToFieldBytes(out.data(), c.text);
    ASSERT_GE(count, 0);
    EXPECT_EQ(toHex(out.data(), static_cast<size_t>(count)), toHex(bytes));
    releaseCountedString(text);
  }
  // A value of zero is no salt, however many digits; blanks before and text after are not digits.
  unsigned char out[8];
  EXPECT_EQ(radix64ToFieldBytes(out, "000"), 0);
  EXPECT_EQ(radix64ToFieldBytes(out, ""), 0);
  EXPECT_EQ(radix64ToFieldBytes(out, "  001:zz"), 2);
  EXPECT_EQ(toHex(out, 2), "0001");
}

}  // namespace
