// Fixed-base exponentiation: a comb table of one base's powers modulo one odd modulus.
#include "srp/fixed_base.h"

#include <new>

using CryptoPP::Integer;
using CryptoPP::MontgomeryRepresentation;

namespace {

constexpr unsigned kTableSize = 1u << kFixedBaseTeeth;
constexpr unsigned kRowBlocks = kFixedBaseBlocks;

// The entry of table `block` for one column of the comb: bit (j * blocks + block) * span +
// column of e for each tooth j.
unsigned combIndex(const Integer& e, int span, int block, int column) {
  unsigned index = 0;
  for (int tooth = 0; tooth < kFixedBaseTeeth; ++tooth) {
    const auto bit = static_cast<size_t>((tooth * kFixedBaseBlocks + block) * span + column);
    index |= static_cast<unsigned>(e.GetBit(bit)) << tooth;
  }
  return (static_cast<unsigned>(block) << kFixedBaseTeeth) | index;
}

}  // namespace

FixedBaseTable* newFixedBaseTable(const Integer& base, const Integer& modulus, int exponentBits) {
  if (modulus.IsNegative() || modulus.IsEven() || modulus < Integer(3) || exponentBits < 1) {
    return nullptr;
  }
  FixedBaseTable* table = nullptr;
  try {
    table = new (std::nothrow) FixedBaseTable{MontgomeryRepresentation(modulus), {}, 0, 0};
    if (table == nullptr) {
      return nullptr;
    }
    const MontgomeryRepresentation& field = table->field;
    constexpr int kRows = kFixedBaseTeeth * kFixedBaseBlocks;
    table->span = (exponentBits + kRows - 1) / kRows;
    table->exponentBits = kRows * table->span;
    table->powers.resize(kTableSize * kRowBlocks);
    // Tooth j of table k is base^(2^(m * span)) with m = j * blocks + k: span squarings of the
    // one before in the order of m.
    Integer tooth = field.ConvertIn(base % modulus);
    for (int m = 0; m < kRows; ++m) {
      if (m > 0) {
        for (int s = 0; s < table->span; ++s) {
          tooth = field.Square(tooth);
        }
      }
      const auto block = static_cast<unsigned>(m % kFixedBaseBlocks);
      table->powers[(block << kFixedBaseTeeth) | (1u << (m / kFixedBaseBlocks))] = tooth;
    }
    // Every other entry is its lowest tooth times the entry without that tooth.
    for (unsigned block = 0; block < kRowBlocks; ++block) {
      Integer* powers = &table->powers[block << kFixedBaseTeeth];
      powers[0] = field.MultiplicativeIdentity();
      for (unsigned i = 3; i < kTableSize; ++i) {
        const unsigned low = i & (~i + 1);
        if (low != i) {
          powers[i] = field.Multiply(powers[i ^ low], powers[low]);
        }
      }
    }
    return table;
  } catch (...) {
    delete table;
    return nullptr;
  }
}

void freeFixedBaseTable(FixedBaseTable* table) {
  delete table;
}

int fixedBasePower(const FixedBaseTable* table, Integer* r, const Integer& e) {
  if (e.IsNegative() || e.BitCount() > static_cast<unsigned>(table->exponentBits)) {
    return -1;
  }
  try {
    // The field keeps its work space and result in itself: each call works on its own copy.
    const MontgomeryRepresentation field(table->field);
    const int span = table->span;
    // Every column multiplies by one entry of each table, entry 0 (one) where its bits are all
    // clear, so the count of operations does not depend on the exponent.
    Integer accumulator = table->powers[combIndex(e, span, 0, span - 1)];
    for (int column = span - 1; column >= 0; --column) {
      if (column != span - 1) {
        accumulator = field.Square(accumulator);
        accumulator = field.Multiply(accumulator, table->powers[combIndex(e, span, 0, column)]);
      }
      for (int block = 1; block < kFixedBaseBlocks; ++block) {
        accumulator = field.Multiply(accumulator, table->powers[combIndex(e, span, block, column)]);
      }
    }
    Integer value = field.ConvertOut(accumulator);
    accumulator = Integer::Zero();
    r->swap(value);
    return 0;
  } catch (...) {
    return -1;
  }
}

int fieldPower(const FixedBaseTable* table, Integer* r, const Integer& b, const Integer& e) {
  try {
    const MontgomeryRepresentation field(table->field);
    Integer value = field.ConvertOut(field.Exponentiate(field.ConvertIn(b), e));
    r->swap(value);
    return 0;
  } catch (...) {
    return -1;
  }
}
