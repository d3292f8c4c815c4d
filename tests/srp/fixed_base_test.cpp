// Tests of the fixed-base comb: every power it gives equals Crypto++'s plain modular
// exponentiation, for exponents of every length the table covers and at its edges.
#include "srp/fixed_base.h"

#include <gtest/gtest.h>

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include <random>
#include <string>
#include <vector>

#include "srp/groups.h"
#include "test_support.h"

namespace {

using CryptoPP::Integer;

Integer numberOf(const unsigned char* bytes, int length) {
  return Integer(bytes, static_cast<size_t>(length));
}

// A number of exactly `bits` bits (0: zero) from the test's generator.
Integer randomOfBits(std::mt19937_64& random, unsigned bits) {
  // The value starts at zero and takes one generator draw per bit, so the same seed and the same
  // sequence of lengths give the same numbers.
  Integer value;
  for (unsigned i = 0; i < bits; ++i) {
    value.SetBit(i, (random() & 1) != 0);
  }
  if (bits > 0) {
    // The top bit is forced on so that the length is exact: with 8 bits the result lies in
    // 128..255. The guard keeps `bits - 1` from wrapping when no bits are asked for.
    value.SetBit(bits - 1);
  }
  return value;
}

struct TableCase {
  int group;  // predefined row
  int exponentBits;
  int draws;
};

class FixedBaseTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(FixedBaseTableTest, EveryPowerEqualsThePlainExponentiation) {
  const TableCase c = GetParam();
  const PredefinedGroup* row = predefinedGroup(c.group);
  ASSERT_NE(row, nullptr);
  const Integer n = numberOf(row->modulusBytes, row->modulusLength);
  const Integer g = numberOf(row->generatorBytes, row->generatorLength);
  FixedBaseTable* table = newFixedBaseTable(g, n, c.exponentBits);
  ASSERT_NE(table, nullptr);
  // The table may cover more bits than were asked for, so the edge exponents below are taken from
  // its own width.
  ASSERT_GE(table->exponentBits, c.exponentBits);

  // The edges: the three smallest exponents, then the top bit alone and all bits set. For a width
  // of 8 the last two would be 128 and 255.
  std::vector<Integer> exponents = {Integer::Zero(), Integer::One(), Integer(2),
                                    Integer::Power2(static_cast<size_t>(table->exponentBits - 1)),
                                    Integer::Power2(static_cast<size_t>(table->exponentBits)) - 1};
  // A fixed seed per row makes a failing draw repeatable.
  std::mt19937_64 random(0x5EED0000u + static_cast<unsigned>(c.group));
  for (int i = 0; i < c.draws; ++i) {
    // Lengths from 0 to the table's whole width, most of them the full secret length.
    const unsigned bits = i % 4 == 0 ? static_cast<unsigned>(random() % (table->exponentBits + 1))
                                     : static_cast<unsigned>(c.exponentBits);
    exponents.push_back(randomOfBits(random, bits));
  }
  for (const Integer& e : exponents) {
    Integer power;
    ASSERT_EQ(fixedBasePower(table, &power, e), 0);
    ASSERT_EQ(power, a_exp_b_mod_c(g, e, n)) << "group " << c.group << ", e = " << e;
  }
  freeFixedBaseTable(table);
}

// The largest rows get few draws, since the plain exponentiation they are compared with grows
// steeply in cost: 8 for the 8192-bit row 12.
INSTANTIATE_TEST_SUITE_P(PredefinedGroups, FixedBaseTableTest,
                         ::testing::Values(TableCase{0, 256, 1000}, TableCase{4, 256, 3000},
                                           TableCase{4, 100, 500}, TableCase{4, 1, 20},
                                           TableCase{5, 256, 2000}, TableCase{5, 1024, 200},
                                           TableCase{7, 256, 500}, TableCase{8, 256, 500},
                                           TableCase{10, 256, 60}, TableCase{12, 256, 8}),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           // Row 4 appears three times, so the width is part of the name; gtest
                           // wants the names of one suite to be unique.
                           return "Row" + std::to_string(info.param.group) + "Bits" +
                                  std::to_string(info.param.exponentBits);
                         });

TEST(FixedBaseTable, RefusesExponentsItDoesNotCoverAndLeavesTheResult) {
  const Integer n(1000003);  // prime
  FixedBaseTable* table = newFixedBaseTable(Integer(5), n, 64);
  ASSERT_NE(table, nullptr);
  Integer power(77);
  // The smallest exponent that is one bit too long. It comes from the table's own width, since one
  // derived from the requested 64 could still be covered.
  EXPECT_EQ(fixedBasePower(table, &power, Integer::Power2(table->exponentBits)), -1);
  EXPECT_EQ(fixedBasePower(table, &power, Integer(-3)), -1);
  // 77 is the value set before both refused calls, so a partial result written by either would
  // show.
  EXPECT_EQ(power, Integer(77));
  freeFixedBaseTable(table);
}

TEST(FixedBaseTable, ReducesABaseAboveTheModulus) {
  const Integer n(1000003);
  FixedBaseTable* table = newFixedBaseTable(n + 5, n, 32);
  ASSERT_NE(table, nullptr);
  Integer power;
  ASSERT_EQ(fixedBasePower(table, &power, Integer(123456)), 0);
  // The table was built for N + 5, which is 5 modulo N, so the powers must be those of 5.
  EXPECT_EQ(power, a_exp_b_mod_c(Integer(5), Integer(123456), n));
  freeFixedBaseTable(table);
}

TEST(FixedBaseTable, NeedsAnOddModulusOfAtLeastThree) {
  // 0, 2 and 1000000 are even, 1 is odd but too small, and -7 is odd but negative.
  for (long modulus : {0L, 1L, 2L, 1000000L, -7L}) {
    SCOPED_TRACE(modulus);
    EXPECT_EQ(newFixedBaseTable(Integer(2), Integer(modulus), 256), nullptr);
  }
  EXPECT_EQ(newFixedBaseTable(Integer(2), Integer(1000003), 0), nullptr);
}

TEST(FixedBaseTable, FieldPowerEqualsThePlainExponentiation) {
  const PredefinedGroup* row = predefinedGroup(4);
  ASSERT_NE(row, nullptr);
  const Integer n = numberOf(row->modulusBytes, row->modulusLength);
  // The table is built for base 2, yet `fieldPower` takes its base with each call, so the results
  // below must not depend on that 2.
  FixedBaseTable* table = newFixedBaseTable(Integer(2), n, 256);
  ASSERT_NE(table, nullptr);
  std::mt19937_64 random(99);
  for (int i = 0; i < 300; ++i) {
    // Bases up to the modulus's byte length, so some lie above N.
    const Integer base = randomOfBits(random, static_cast<unsigned>(random() % 1025));
    const Integer e = randomOfBits(random, i % 2 == 0 ? 160 : 256);
    Integer power;
    ASSERT_EQ(fieldPower(table, &power, base, e), 0);
    ASSERT_EQ(power, a_exp_b_mod_c(base, e, n));
  }
  freeFixedBaseTable(table);
}

}  // namespace
