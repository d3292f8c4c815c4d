// Big-number layer: procedural unsigned arithmetic on heap-allocated Crypto++ integers.
#pragma once

#include <cstdint>

#include <cryptopp/integer.h>

#include "srp/cstr.h"

/// Big-number context and modular-acceleration handle, kept because the engine's interface
/// passes them for back ends that have them; Crypto++ needs neither, so they are always null.
struct BigContextRecord;
struct BigAccelRecord;
using BigContext = BigContextRecord*;
using BigAccel = BigAccelRecord*;

// Computing operations take the result first and overwrite it by assignment; it must exist and
// may be one of the operands. They return 0, or -1 when Crypto++ throws (the result then keeps
// its previous value). Division and reduction by zero are outside the contract.

/// New number equal to the unsigned big-endian `bytes` (length 0 gives zero); null when it
/// cannot be created.
CryptoPP::Integer* bigFromBytes(const unsigned char* bytes, int length);
/// New number equal to `value`, or null.
CryptoPP::Integer* bigFromWord(uint32_t value);
/// Deletes `a` (null: nothing). Returns 0.
int bigFree(CryptoPP::Integer* a);
/// Sets `a` (not null) to zero, then deletes it; for secrets. Returns 0.
int bigClearFree(CryptoPP::Integer* a);

/// Writes the smaller of `a`'s minimal encoded size (1 for zero) and `length` bytes, unsigned
/// big-endian, and returns that count; 0 when Crypto++ throws.
int bigToBytes(const CryptoPP::Integer* a, unsigned char* buffer, int length);
/// Sets `out` to `a`'s minimal big-endian bytes (none for zero). Returns 0, or -1.
int bigToCountedString(const CryptoPP::Integer* a, CountedString* out);
/// Sets `out` to exactly `length` bytes: `a`'s minimal bytes right-aligned after zero bytes.
/// `length` must be at least `a`'s minimal length. Returns 0, or -1.
int bigToCountedStringPadded(const CryptoPP::Integer* a, CountedString* out, int length);
/// Writes `a` in decimal with Crypto++'s stream suffix "." into `buffer`, strncpy-style: at most
/// `length` bytes, no terminator when the text fills them. Returns 0, or -1.
int bigToDecimalText(const CryptoPP::Integer* a, char* buffer, int length);

/// r = a + b.
int bigAdd(CryptoPP::Integer* r, const CryptoPP::Integer* a, const CryptoPP::Integer* b);
/// r = a + w.
int bigAddWord(CryptoPP::Integer* r, const CryptoPP::Integer* a, uint32_t w);
/// r = a - b.
int bigSub(CryptoPP::Integer* r, const CryptoPP::Integer* a, const CryptoPP::Integer* b);
/// r = a - w.
int bigSubWord(CryptoPP::Integer* r, const CryptoPP::Integer* a, uint32_t w);
/// r = a * b.
int bigMul(CryptoPP::Integer* r, const CryptoPP::Integer* a, const CryptoPP::Integer* b,
           BigContext ctx = nullptr);
/// r = a * w.
int bigMulWord(CryptoPP::Integer* r, const CryptoPP::Integer* a, uint32_t w);
/// r = a / w, truncating.
int bigDivWord(CryptoPP::Integer* r, const CryptoPP::Integer* a, uint32_t w,
               BigContext ctx = nullptr);
/// r = a mod m.
int bigMod(CryptoPP::Integer* r, const CryptoPP::Integer* a, const CryptoPP::Integer* m,
           BigContext ctx = nullptr);
/// r = a * b mod m.
int bigModMul(CryptoPP::Integer* r, const CryptoPP::Integer* a, const CryptoPP::Integer* b,
              const CryptoPP::Integer* m, BigContext ctx = nullptr);
/// r = b^e mod m.
int bigModExp(CryptoPP::Integer* r, const CryptoPP::Integer* b, const CryptoPP::Integer* e,
              const CryptoPP::Integer* m, BigContext ctx = nullptr, BigAccel accel = nullptr);
/// r = a * 2^n.
int bigShiftLeft(CryptoPP::Integer* r, const CryptoPP::Integer* a, uint32_t n);

/// a mod w. Catches nothing.
uint32_t bigModWord(const CryptoPP::Integer* a, uint32_t w, BigContext ctx = nullptr);
/// -1, 0 or 1 as a is less than, equal to or greater than b.
int bigCompare(const CryptoPP::Integer* a, const CryptoPP::Integer* b);
/// -1, 0 or 1 as a is less than, equal to or greater than the signed `w`.
int bigCompareWord(const CryptoPP::Integer* a, int32_t w);
/// Number of significant bits (0 for zero).
int bigBitLength(const CryptoPP::Integer* a);
/// 1 when Crypto++'s IsPrime holds, 0 when not, -1 when it throws.
int bigIsProbablePrime(const CryptoPP::Integer* a, BigContext ctx = nullptr);

/// Back-end hooks; this layer has no back end to start, so they do nothing.
BigContext bigNewContext();                              ///< null
int bigFreeContext(BigContext ctx);                      ///< 0
BigAccel bigNewAccel(const CryptoPP::Integer* modulus);  ///< null
int bigFreeAccel(BigAccel accel);                        ///< 0
int bigStartHook();                                      ///< 0
int bigFinishHook();                                     ///< 0
int bigUseEngine(const char* engine);                    ///< -1: no engines are offered
int bigReleaseEngine();                                  ///< 0
