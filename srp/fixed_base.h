// Fixed-base exponentiation: a comb table of one base's powers modulo one odd modulus.
#pragma once

#include <vector>

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

/// Teeth of the comb: each of its tables has 2^kFixedBaseTeeth entries.
constexpr int kFixedBaseTeeth = 8;
/// Tables of the comb: each one more halves the squarings and adds one table.
constexpr int kFixedBaseBlocks = 2;

/// Powers of one base in Montgomery form, read-only once built, so one table serves any
/// number of threads. The exponent's bits are laid out as kFixedBaseTeeth rows of
/// kFixedBaseBlocks blocks of `span` bits; entry i of table k is the product, over the set bits
/// j of i, of base^(2^((j * kFixedBaseBlocks + k) * span)) (entry 0 is one).
struct FixedBaseTable {
  CryptoPP::MontgomeryRepresentation field;
  std::vector<CryptoPP::Integer> powers;  ///< table k from k << kFixedBaseTeeth on
  int span;
  int exponentBits;  ///< kFixedBaseTeeth * kFixedBaseBlocks * span
};

/// New table of `base` modulo `modulus` for exponents of up to `exponentBits` bits (at least
/// 1). Null for an even modulus or one below 3, or when memory runs out.
FixedBaseTable* newFixedBaseTable(const CryptoPP::Integer& base, const CryptoPP::Integer& modulus,
                                  int exponentBits);
/// Deletes the table (null: nothing).
void freeFixedBaseTable(FixedBaseTable* table);
/// r = base^e mod modulus. The same squarings and multiplications run whatever the bits of e.
/// Returns 0, or -1 (r unchanged) for a negative e, one longer than the table covers, or when
/// Crypto++ throws.
int fixedBasePower(const FixedBaseTable* table, CryptoPP::Integer* r, const CryptoPP::Integer& e);
/// r = b^e mod modulus by Crypto++'s windowed exponentiation on the table's Montgomery field,
/// which saves setting the field up per call. Returns 0, or -1 (r unchanged) when it throws.
int fieldPower(const FixedBaseTable* table, CryptoPP::Integer* r, const CryptoPP::Integer& b,
               const CryptoPP::Integer& e);
