// SRP groups: prime tests, new groups and the checks of a peer's parameters.
#include "srp/groups.h"

#include <string.h>  // explicit_bzero

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "srp/bignum.h"
#include "srp/random.h"
#include "srp/session.h"

namespace {

// The odd primes from 3 to 251, ascending.
constexpr uint32_t kSmallPrimes[] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
static_assert(sizeof kSmallPrimes / sizeof kSmallPrimes[0] == 53, "53 small primes");

// From any residue modulo 30 to the next of 11, 23 and 29: the only residues at which x and
// 2x + 1 can both be primes above 5.
constexpr uint32_t kSophieGermainStep[30] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12, 11, 10, 9,
                                             8,  7,  6, 5, 4, 3, 2, 1, 6, 5, 4, 3,  2,  1,  12};

// Frees the numbers of a computation; null entries are skipped.
void freeNumbers(std::initializer_list<CryptoPP::Integer*> numbers) {
  for (CryptoPP::Integer* number : numbers) {
    if (number != nullptr) {
      bigClearFree(number);
    }
  }
}

// 1 when 2^x mod x is 2 (a base-2 Fermat test), else 0.
int passesFermatBase2(const CryptoPP::Integer* x) {
  CryptoPP::Integer* two = bigFromWord(2);
  CryptoPP::Integer* t = bigFromWord(0);
  int result = 0;
  if (two != nullptr && t != nullptr && bigModExp(t, two, x, x) == 0) {
    result = bigCompareWord(t, 2) == 0 ? 1 : 0;
  }
  freeNumbers({two, t});
  return result;
}

// Stores N and g in minimal bytes in the reader's strings and points its entry (index 1) at
// them. Null when memory runs out.
GroupFileEntry* storeNewGroup(GroupFileReader* reader, const CryptoPP::Integer* modulus,
                              const CryptoPP::Integer* generator) {
  if (bigToCountedString(modulus, reader->modulus) != 0 ||
      bigToCountedString(generator, reader->generator) != 0) {
    return nullptr;
  }
  GroupFileEntry* entry = clearGroupFileEntry(reader);  // points the entry at the strings
  entry->index = 1;
  entry->modulusLength = reader->modulus->length;
  entry->generatorLength = reader->generator->length;
  return entry;
}

// Sets g to the smallest integer from 2 up with g^e mod N other than 1. 0, or -1.
int smallestGenerator(CryptoPP::Integer* g, const CryptoPP::Integer* e,
                      const CryptoPP::Integer* modulus) {
  CryptoPP::Integer* t = bigFromWord(0);
  CryptoPP::Integer* candidate = bigFromWord(2);
  int result = -1;
  if (t != nullptr && candidate != nullptr) {
    while (bigModExp(t, candidate, e, modulus) == 0) {
      if (bigCompareWord(t, 1) != 0) {
        result = bigAddWord(g, candidate, 0);  // g = candidate
        break;
      }
      if (bigAddWord(candidate, candidate, 1) != 0) {
        break;
      }
    }
  }
  freeNumbers({t, candidate});
  return result;
}

// Ends the process when a prime search finds nothing in its range.
[[noreturn]] void generationFailed() {
  std::fputs("Prime generation failed!\n", stderr);
  std::exit(1);
}

// Sets r to 2^n. 0, or -1.
int powerOfTwo(CryptoPP::Integer* r, uint32_t n) {
  CryptoPP::Integer* one = bigFromWord(1);
  int result = one != nullptr ? bigShiftLeft(r, one, n) : -1;
  freeNumbers({one});
  return result;
}

}  // namespace

// Primes and new groups.

int smallPrimeFactor(const CryptoPP::Integer* x) {
  for (uint32_t prime : kSmallPrimes) {
    if (bigModWord(x, prime) == 0) {
      return static_cast<int>(prime);
    }
  }
  return 1;
}

int isProbablePrime(const CryptoPP::Integer* x) {
  // Every number divisible by a small prime counts as composite, those primes included.
  if (smallPrimeFactor(x) > 1) {
    return 0;
  }
  if (!passesFermatBase2(x)) {
    return 0;
  }
  return bigIsProbablePrime(x);
}

int findSophieGermainPrime(CryptoPP::Integer* result, const CryptoPP::Integer* lower,
                           const CryptoPP::Integer* upper) {
  CryptoPP::Integer* d = bigFromWord(0);
  CryptoPP::Integer* x = bigFromWord(0);
  CryptoPP::Integer* y = bigFromWord(0);
  if (d == nullptr || x == nullptr || y == nullptr || bigSub(d, upper, lower) != 0) {
    freeNumbers({d, x, y});
    return -1;
  }
  if (bigCompareWord(d, 0) <= 0) {
    generationFailed();  // an empty range holds no prime
  }
  int randomLength = (bigBitLength(d) + 7) / 8;
  auto* bytes = static_cast<unsigned char*>(std::calloc(randomLength + 1, 1));
  if (bytes == nullptr) {
    freeNumbers({d, x, y});
    return -1;
  }
  randomBytes(bytes, randomLength);
  CryptoPP::Integer* r = bigFromBytes(bytes, randomLength);
  explicit_bzero(bytes, static_cast<size_t>(randomLength));
  std::free(bytes);
  if (r == nullptr || bigMod(r, r, d) != 0 || bigAdd(x, lower, r) != 0) {
    freeNumbers({d, x, y, r});
    return -1;
  }
  freeNumbers({r});
  if (bigModWord(x, 2) == 0) {
    bigAddWord(x, x, 1);
  }
  uint32_t w = bigModWord(x, 30);
  while (bigCompare(x, upper) < 0) {
    bigAdd(y, x, x);
    bigAddWord(y, y, 1);
    if (smallPrimeFactor(x) == 1 && smallPrimeFactor(y) == 1 && passesFermatBase2(x) &&
        passesFermatBase2(y) && bigIsProbablePrime(x) == 1 && bigIsProbablePrime(y) == 1) {
      bigAddWord(result, x, 0);  // result = x
      freeNumbers({d, x, y});
      return 0;
    }
    bigAddWord(x, x, kSophieGermainStep[w]);
    w = (w + kSophieGermainStep[w]) % 30;
  }
  generationFailed();
}

GroupFileEntry* generateSafePrimeGroup(GroupFileReader* reader, int bits) {
  if (bits < 2) {
    return nullptr;
  }
  CryptoPP::Integer* lower = bigFromWord(0);
  CryptoPP::Integer* upper = bigFromWord(0);
  CryptoPP::Integer* q = bigFromWord(0);
  CryptoPP::Integer* modulus = bigFromWord(0);
  CryptoPP::Integer* generator = bigFromWord(0);
  GroupFileEntry* entry = nullptr;
  if (lower != nullptr && upper != nullptr && q != nullptr && modulus != nullptr &&
      generator != nullptr && powerOfTwo(lower, static_cast<uint32_t>(bits - 2)) == 0 &&
      powerOfTwo(upper, static_cast<uint32_t>(bits - 1)) == 0 &&
      findSophieGermainPrime(q, lower, upper) == 0 && bigAdd(modulus, q, q) == 0 &&
      bigAddWord(modulus, modulus, 1) == 0 && smallestGenerator(generator, q, modulus) == 0) {
    entry = storeNewGroup(reader, modulus, generator);
  }
  freeNumbers({lower, upper, q, modulus, generator});
  return entry;
}

GroupFileEntry* generateTwoPrimeGroup(GroupFileReader* reader, int bits) {
  if (bits < 6) {
    return nullptr;
  }
  const int half = bits / 2;
  const int otherHalf = bits - half;
  CryptoPP::Integer* lower = bigFromWord(0);
  CryptoPP::Integer* upper = bigFromWord(0);
  CryptoPP::Integer* q1 = bigFromWord(0);
  CryptoPP::Integer* q2 = bigFromWord(0);
  CryptoPP::Integer* p = bigFromWord(0);
  CryptoPP::Integer* modulus = bigFromWord(0);
  CryptoPP::Integer* exponent = bigFromWord(0);
  CryptoPP::Integer* generator = bigFromWord(0);
  GroupFileEntry* entry = nullptr;
  // Each factor 2q + 1 lies in [3 * 2^(h-2), 2^h): its top two bits are set, so the product
  // of the two has exactly h + h2 bits.
  auto searchHalf = [&](CryptoPP::Integer* q, int h) {
    return powerOfTwo(lower, static_cast<uint32_t>(h - 3)) == 0 &&
           bigMulWord(lower, lower, 3) == 0 &&
           powerOfTwo(upper, static_cast<uint32_t>(h - 1)) == 0 &&
           findSophieGermainPrime(q, lower, upper) == 0;
  };
  if (lower != nullptr && upper != nullptr && q1 != nullptr && q2 != nullptr && p != nullptr &&
      modulus != nullptr && exponent != nullptr && generator != nullptr && searchHalf(q1, half) &&
      searchHalf(q2, otherHalf) && bigAdd(modulus, q1, q1) == 0 &&
      bigAddWord(modulus, modulus, 1) == 0 && bigAdd(p, q2, q2) == 0 && bigAddWord(p, p, 1) == 0 &&
      bigMul(modulus, modulus, p) == 0 && bigMul(exponent, q1, q2) == 0 &&
      smallestGenerator(generator, exponent, modulus) == 0) {
    entry = storeNewGroup(reader, modulus, generator);
  }
  freeNumbers({lower, upper, q1, q2, p, modulus, exponent, generator});
  return entry;
}

// Parameter checks.

int checkKnownGroup(const unsigned char* modulus, int modulusLength, const unsigned char* generator,
                    int generatorLength) {
  for (int i = 0; i < kPredefinedGroupCount; ++i) {
    const PredefinedGroup* group = predefinedGroup(i);
    if (group != nullptr && group->modulusLength == modulusLength &&
        group->generatorLength == generatorLength &&
        std::memcmp(group->modulusBytes, modulus, static_cast<size_t>(modulusLength)) == 0 &&
        std::memcmp(group->generatorBytes, generator, static_cast<size_t>(generatorLength)) == 0) {
      return 0;
    }
  }
  return -1;
}

int builtinParamVerify(SrpSession*, const unsigned char* modulus, int modulusLength,
                       const unsigned char* generator, int generatorLength) {
  return checkKnownGroup(modulus, modulusLength, generator, generatorLength);
}

int defaultParamVerify(SrpSession* session, const unsigned char* modulus, int modulusLength,
                       const unsigned char* generator, int generatorLength) {
  if (checkKnownGroup(modulus, modulusLength, generator, generatorLength) == 0) {
    return 0;
  }
  const CryptoPP::Integer* n = session->modulus;
  const CryptoPP::Integer* g = session->generator;
  if (n == nullptr || g == nullptr || isProbablePrime(n) != 1) {
    return -1;
  }
  CryptoPP::Integer* q = bigFromWord(0);
  CryptoPP::Integer* t = bigFromWord(0);
  int result = -1;
  if (q != nullptr && t != nullptr && bigSubWord(q, n, 1) == 0 && bigDivWord(q, q, 2) == 0 &&
      isProbablePrime(q) == 1 && bigCompare(g, n) < 0 && bigModExp(t, g, q, n) == 0 &&
      bigAddWord(t, t, 1) == 0 && bigCompare(t, n) == 0 && bigAddWord(t, g, 1) == 0 &&
      bigCompare(t, n) != 0) {
    // g^q = N - 1 and g != N - 1: g has order 2q = N - 1 and generates the whole group.
    result = 0;
  }
  freeNumbers({q, t});
  return result;
}
