// Big-number layer: procedural unsigned arithmetic on heap-allocated Crypto++ integers.
#include "srp/bignum.h"

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include <cryptopp/nbtheory.h>

using CryptoPP::Integer;

namespace {

// Runs `compute` (which returns the new value) and assigns the value only when it succeeded, so
// a throwing operation leaves the result as it was. Every exception, of any type, stops here.
template <typename Compute>
int assignResult(Integer* r, Compute compute) {
  try {
    Integer value = compute();
    r->swap(value);  // the old value goes with the temporary, wiped by its allocator
    return 0;
  } catch (...) {
    return -1;
  }
}

Integer fromWord(uint32_t w) {
  return Integer(Integer::POSITIVE, static_cast<CryptoPP::lword>(w));
}

}  // namespace

Integer* bigFromBytes(const unsigned char* bytes, int length) {
  if (length < 0 || (bytes == nullptr && length > 0)) {
    return nullptr;
  }
  // A failing construction frees the object again and is reported as null: nothing leaves
  // this layer as an exception.
  Integer* a = nullptr;
  try {
    a = new (std::nothrow) Integer();
    if (a == nullptr) {
      return nullptr;
    }
    // Byte by byte into the words, most significant first so that the storage is sized
    // once: several times faster than Crypto++'s stream decoding of the same bytes, and
    // every modulus, verifier and client value of an exchange comes through here.
    const auto count = static_cast<size_t>(length);
    if (count > 0) {
      a->SetByte(count - 1, bytes[0]);
      for (size_t i = 1; i < count; ++i) {
        a->SetByte(count - 1 - i, bytes[i]);
      }
    }
    return a;
  } catch (...) {
    delete a;
    return nullptr;
  }
}

Integer* bigFromWord(uint32_t value) {
  try {
    return new (std::nothrow) Integer(Integer::POSITIVE, static_cast<CryptoPP::lword>(value));
  } catch (...) {
    return nullptr;
  }
}

int bigFree(Integer* a) {
  delete a;
  return 0;
}

int bigClearFree(Integer* a) {
  // Zero the value first; Crypto++'s secure allocator also wipes the words it releases.
  *a = Integer::Zero();
  delete a;
  return 0;
}

int bigToBytes(const Integer* a, unsigned char* buffer, int length) {
  try {
    size_t count = a->MinEncodedSize(Integer::UNSIGNED);
    if (length < 0) {
      return 0;
    }
    if (count > static_cast<size_t>(length)) {
      count = static_cast<size_t>(length);
    }
    if (count == 0) {
      return 0;
    }
    a->Encode(buffer, count, Integer::UNSIGNED);
    return static_cast<int>(count);
  } catch (...) {
    return 0;
  }
}

int bigToCountedString(const Integer* a, CountedString* out) {
  const int length = (bigBitLength(a) + 7) / 8;
  if (countedStringSetLength(out, length) < 0) {
    return -1;
  }
  const int written = bigToBytes(a, reinterpret_cast<unsigned char*>(out->data), length);
  if (countedStringSetLength(out, written) < 0) {
    return -1;
  }
  return 0;
}

int bigToCountedStringPadded(const Integer* a, CountedString* out, int length) {
  if (countedStringSetLength(out, length) < 0) {
    return -1;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(out->data);
  const int written = bigToBytes(a, bytes, length);
  if (written < length) {
    std::memmove(bytes + (length - written), bytes, static_cast<size_t>(written));
    std::memset(bytes, 0, static_cast<size_t>(length - written));
  }
  return 0;
}

int bigToDecimalText(const Integer* a, char* buffer, int length) {
  try {
    std::ostringstream stream;
    stream << *a;
    const std::string text = stream.str();
    if (length > 0) {
      std::strncpy(buffer, text.c_str(), static_cast<size_t>(length));
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int bigAdd(Integer* r, const Integer* a, const Integer* b) {
  return assignResult(r, [&] { return *a + *b; });
}

int bigAddWord(Integer* r, const Integer* a, uint32_t w) {
  return assignResult(r, [&] { return *a + fromWord(w); });
}

int bigSub(Integer* r, const Integer* a, const Integer* b) {
  return assignResult(r, [&] { return *a - *b; });
}

int bigSubWord(Integer* r, const Integer* a, uint32_t w) {
  return assignResult(r, [&] { return *a - fromWord(w); });
}

int bigMul(Integer* r, const Integer* a, const Integer* b, BigContext) {
  return assignResult(r, [&] { return *a * *b; });
}

int bigMulWord(Integer* r, const Integer* a, uint32_t w) {
  return assignResult(r, [&] { return *a * fromWord(w); });
}

int bigDivWord(Integer* r, const Integer* a, uint32_t w, BigContext) {
  return assignResult(r, [&] { return *a / fromWord(w); });
}

int bigMod(Integer* r, const Integer* a, const Integer* m, BigContext) {
  return assignResult(r, [&] { return *a % *m; });
}

int bigModMul(Integer* r, const Integer* a, const Integer* b, const Integer* m, BigContext) {
  return assignResult(r, [&] { return a_times_b_mod_c(*a, *b, *m); });
}

int bigModExp(Integer* r, const Integer* b, const Integer* e, const Integer* m, BigContext,
              BigAccel) {
  return assignResult(r, [&] { return a_exp_b_mod_c(*b, *e, *m); });
}

int bigShiftLeft(Integer* r, const Integer* a, uint32_t n) {
  return assignResult(r, [&] { return *a << static_cast<size_t>(n); });
}

uint32_t bigModWord(const Integer* a, uint32_t w, BigContext) {
  return static_cast<uint32_t>(a->Modulo(static_cast<CryptoPP::word>(w)));
}

int bigCompare(const Integer* a, const Integer* b) {
  return a->Compare(*b);
}

int bigCompareWord(const Integer* a, int32_t w) {
  return a->Compare(Integer(static_cast<signed long>(w)));
}

int bigBitLength(const Integer* a) {
  return static_cast<int>(a->BitCount());
}

int bigIsProbablePrime(const Integer* a, BigContext) {
  try {
    return CryptoPP::IsPrime(*a) ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

BigContext bigNewContext() {
  return nullptr;
}

int bigFreeContext(BigContext) {
  return 0;
}

BigAccel bigNewAccel(const Integer*) {
  return nullptr;
}

int bigFreeAccel(BigAccel) {
  return 0;
}

int bigStartHook() {
  return 0;
}

int bigFinishHook() {
  return 0;
}

int bigUseEngine(const char*) {
  return -1;
}

int bigReleaseEngine() {
  return 0;
}
