// Tests of the big-number layer.
#include "srp/bignum.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using CryptoPP::Integer;

std::vector<unsigned char> bytesOf(const CountedString* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s->data);
  return std::vector<unsigned char>(p, p + s->length);
}

TEST(BigNumber, ExportsMinimalAndPaddedBytes) {
  struct Case {
    std::vector<unsigned char> input;
    std::vector<unsigned char> minimal;
    int padTo;
    std::vector<unsigned char> padded;
  };
  const Case cases[] = {
      {std::vector<unsigned char>(32, 0), {}, 4, {0, 0, 0, 0}},
      {{}, {}, 1, {0}},
      {{0x00, 0x01}, {0x01}, 3, {0, 0, 0x01}},
      {{0x01, 0x00}, {0x01, 0x00}, 2, {0x01, 0x00}},
      {{0x00, 0x00, 0xff, 0x10}, {0xff, 0x10}, 5, {0, 0, 0, 0xff, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    Integer* a = bigFromBytes(c.input.data(), static_cast<int>(c.input.size()));
    ASSERT_NE(a, nullptr);
    CountedString* s = newCountedString();
    ASSERT_EQ(bigToCountedString(a, s), 0);
    EXPECT_EQ(bytesOf(s), c.minimal);
    ASSERT_EQ(bigToCountedStringPadded(a, s, c.padTo), 0);
    EXPECT_EQ(bytesOf(s), c.padded);
    clearReleaseCountedString(s);
    bigClearFree(a);
  }
}

TEST(BigNumber, FromBytesAgreesWithCryptoPPDecoding) {
  // Lengths around word boundaries and group sizes, with and without leading zero bytes.
  const int lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 20, 32, 63, 64, 65, 128, 129, 256, 512};
  for (int length : lengths) {
    for (int leadingZeros : {0, 1, 9}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(leadingZeros) +
                   " leading zeros");
      std::vector<unsigned char> bytes(static_cast<size_t>(length));
      for (int i = 0; i < length; ++i) {
        bytes[static_cast<size_t>(i)] =
            i < leadingZeros ? 0 : static_cast<unsigned char>(0x80 + i * 37);
      }
      Integer* a = bigFromBytes(bytes.data(), length);
      ASSERT_NE(a, nullptr);
      const Integer expected(bytes.data(), bytes.size(), Integer::UNSIGNED);
      EXPECT_EQ(*a, expected);
      EXPECT_FALSE(a->IsNegative());
      bigFree(a);
    }
  }
  EXPECT_EQ(bigFromBytes(nullptr, 3), nullptr);
  EXPECT_EQ(bigFromBytes(nullptr, -1), nullptr);
  Integer* zero = bigFromBytes(nullptr, 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->IsZero());
  bigFree(zero);
}

TEST(BigNumber, WordValueExportsBigEndian) {
  Integer* a = bigFromWord(256);
  CountedString* s = newCountedString();
  ASSERT_EQ(bigToCountedString(a, s), 0);
  EXPECT_EQ(bytesOf(s), (std::vector<unsigned char>{0x01, 0x00}));
  releaseCountedString(s);
  bigFree(a);
}

TEST(BigNumber, ToBytesWritesAtMostTheRoom) {
  Integer* zero = bigFromWord(0);
  unsigned char buffer[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  EXPECT_EQ(bigToBytes(zero, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(bigToBytes(zero, buffer, 0), 0);
  Integer* big = bigFromWord(0x010203);
  EXPECT_EQ(bigToBytes(big, buffer, 4), 3);
  EXPECT_EQ(std::memcmp(buffer, "\x01\x02\x03", 3), 0);
  bigFree(zero);
  bigFree(big);
}

TEST(BigNumber, ArithmeticComputesIntoExistingResult) {
  Integer* r = bigFromWord(0);
  Integer* a = bigFromWord(1000);
  Integer* b = bigFromWord(7);
  Integer* m = bigFromWord(13);
  auto value = [&] { return r->ConvertToLong(); };
  ASSERT_EQ(bigAdd(r, a, b), 0);
  EXPECT_EQ(value(), 1007);
  ASSERT_EQ(bigAddWord(r, a, 24), 0);
  EXPECT_EQ(value(), 1024);
  ASSERT_EQ(bigSub(r, a, b), 0);
  EXPECT_EQ(value(), 993);
  ASSERT_EQ(bigSubWord(r, a, 1), 0);
  EXPECT_EQ(value(), 999);
  ASSERT_EQ(bigMul(r, a, b), 0);
  EXPECT_EQ(value(), 7000);
  ASSERT_EQ(bigMulWord(r, a, 3), 0);
  EXPECT_EQ(value(), 3000);
  ASSERT_EQ(bigDivWord(r, a, 7), 0);
  EXPECT_EQ(value(), 142);
  ASSERT_EQ(bigMod(r, a, m), 0);
  EXPECT_EQ(value(), 1000 % 13);
  ASSERT_EQ(bigModMul(r, a, b, m), 0);
  EXPECT_EQ(value(), 7000 % 13);
  ASSERT_EQ(bigModExp(r, b, m, a), 0);  // 7^13 mod 1000
  EXPECT_EQ(value(), 407);
  ASSERT_EQ(bigShiftLeft(r, b, 10), 0);
  EXPECT_EQ(value(), 7168);
  // The result may be an operand.
  ASSERT_EQ(bigMul(r, r, r), 0);
  EXPECT_EQ(value(), 7168L * 7168L);
  EXPECT_EQ(bigModWord(a, 7), 1000u % 7u);
  bigFree(r);
  bigFree(a);
  bigFree(b);
  bigFree(m);
}

TEST(BigNumber, CryptoExceptionBecomesMinusOneAndKeepsResult) {
  Integer* r = bigFromWord(42);
  Integer* a = bigFromWord(5);
  Integer* zero = bigFromWord(0);
  EXPECT_EQ(bigMod(r, a, zero), -1);
  EXPECT_EQ(r->ConvertToLong(), 42);
  EXPECT_EQ(bigModExp(r, a, a, zero), -1);
  EXPECT_EQ(r->ConvertToLong(), 42);
  EXPECT_EQ(bigDivWord(r, a, 0), -1);
  EXPECT_EQ(r->ConvertToLong(), 42);
  bigFree(r);
  bigFree(a);
  bigFree(zero);
}

TEST(BigNumber, ComparesAndCountsBits) {
  Integer* zero = bigFromWord(0);
  Integer* one = bigFromWord(1);
  Integer* n256 = bigFromWord(256);
  EXPECT_EQ(bigCompareWord(zero, 0), 0);
  EXPECT_EQ(bigCompareWord(zero, -1), 1);
  EXPECT_EQ(bigCompareWord(one, 2), -1);
  EXPECT_EQ(bigCompare(one, n256), -1);
  EXPECT_EQ(bigCompare(n256, one), 1);
  EXPECT_EQ(bigCompare(one, one), 0);
  EXPECT_EQ(bigBitLength(zero), 0);
  EXPECT_EQ(bigBitLength(one), 1);
  EXPECT_EQ(bigBitLength(n256), 9);
  bigFree(zero);
  bigFree(one);
  bigFree(n256);
}

TEST(BigNumber, PrimalityFollowsCryptoPP) {
  const uint32_t cases[][2] = {{2, 1}, {97, 1}, {91, 0}, {1, 0}, {0x7fffffff, 1}, {1u << 20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    Integer* a = bigFromWord(c[0]);
    EXPECT_EQ(bigIsProbablePrime(a), static_cast<int>(c[1]));
    bigFree(a);
  }
}

TEST(BigNumber, DecimalTextHasSuffixAndStrncpySemantics) {
  Integer* a = bigFromWord(1234);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(bigToDecimalText(a, buffer, 8), 0);
  EXPECT_STREQ(buffer, "1234.");
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(bigToDecimalText(a, buffer, 3), 0);
  EXPECT_EQ(std::memcmp(buffer, "123x", 4), 0);
  bigFree(a);
}

TEST(BigNumber, HooksDoNothing) {
  EXPECT_EQ(bigNewContext(), nullptr);
  EXPECT_EQ(bigFreeContext(nullptr), 0);
  EXPECT_EQ(bigNewAccel(nullptr), nullptr);
  EXPECT_EQ(bigFreeAccel(nullptr), 0);
  EXPECT_EQ(bigStartHook(), 0);
  EXPECT_EQ(bigFinishHook(), 0);
  EXPECT_EQ(bigUseEngine("any"), -1);
  EXPECT_EQ(bigReleaseEngine(), 0);
  EXPECT_EQ(bigFree(nullptr), 0);
}

}  // namespace
