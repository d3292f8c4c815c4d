// SHA-1 message digest of the SRP engine, with MGF1 and the interleaved double hash.
#include "srp/sha1.h"

#include <string.h>  // explicit_bzero
#include <cstdlib>
#include <cstring>

namespace {

inline uint32_t rotateLeft(uint32_t value, unsigned bits) {
  return (value << bits) | (value >> (32 - bits));
}

inline uint32_t loadBigEndian(const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  return word;
}

}  // namespace

// The 80 steps are spelled out: W holds the sixteen words of the block and is overwritten in
// place with the expanded schedule as the steps advance, W[t & 15] being W(t).
#define SHA1_W0(t) (w[t])
#define SHA1_W(t) \
  (w[(t)&15] =    \
       rotateLeft(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define R0(v, x, y, z, u, t)                                              \
  u += ((x & (y ^ z)) ^ z) + SHA1_W0(t) + 0x5A827999u + rotateLeft(v, 5); \
  x = rotateLeft(x, 30);
#define R1(v, x, y, z, u, t)                                             \
  u += ((x & (y ^ z)) ^ z) + SHA1_W(t) + 0x5A827999u + rotateLeft(v, 5); \
  x = rotateLeft(x, 30);
#define R2(v, x, y, z, u, t)                                     \
  u += (x ^ y ^ z) + SHA1_W(t) + 0x6ED9EBA1u + rotateLeft(v, 5); \
  x = rotateLeft(x, 30);
// Majority as the sum of two disjoint bit sets, so that both halves can be added separately.
#define R3(v, x, y, z, u, t)                                                   \
  u += ((x & y) + (z & (x ^ y))) + SHA1_W(t) + 0x8F1BBCDCu + rotateLeft(v, 5); \
  x = rotateLeft(x, 30);
#define R4(v, x, y, z, u, t)                                     \
  u += (x ^ y ^ z) + SHA1_W(t) + 0xCA62C1D6u + rotateLeft(v, 5); \
  x = rotateLeft(x, 30);

void sha1Transform(Sha1Context* context, const unsigned char block[kSha1BlockSize]) {
  // The sixteen big-endian words go into a local copy first: the block may be the context's
  // own buffer, and the schedule is expanded in place.
  uint32_t w[16];
  for (unsigned i = 0; i < 16; ++i) {
    w[i] = loadBigEndian(block + 4 * i);
  }

  uint32_t a = context->state[0];
  uint32_t b = context->state[1];
  uint32_t c = context->state[2];
  uint32_t d = context->state[3];
  uint32_t e = context->state[4];

  R0(a, b, c, d, e, 0);
  R0(e, a, b, c, d, 1);
  R0(d, e, a, b, c, 2);
  R0(c, d, e, a, b, 3);
  R0(b, c, d, e, a, 4);
  R0(a, b, c, d, e, 5);
  R0(e, a, b, c, d, 6);
  R0(d, e, a, b, c, 7);
  R0(c, d, e, a, b, 8);
  R0(b, c, d, e, a, 9);
  R0(a, b, c, d, e, 10);
  R0(e, a, b, c, d, 11);
  R0(d, e, a, b, c, 12);
  R0(c, d, e, a, b, 13);
  R0(b, c, d, e, a, 14);
  R0(a, b, c, d, e, 15);
  R1(e, a, b, c, d, 16);
  R1(d, e, a, b, c, 17);
  R1(c, d, e, a, b, 18);
  R1(b, c, d, e, a, 19);
  R2(a, b, c, d, e, 20);
  R2(e, a, b, c, d, 21);
  R2(d, e, a, b, c, 22);
  R2(c, d, e, a, b, 23);
  R2(b, c, d, e, a, 24);
  R2(a, b, c, d, e, 25);
  R2(e, a, b, c, d, 26);
  R2(d, e, a, b, c, 27);
  R2(c, d, e, a, b, 28);
  R2(b, c, d, e, a, 29);
  R2(a, b, c, d, e, 30);
  R2(e, a, b, c, d, 31);
  R2(d, e, a, b, c, 32);
  R2(c, d, e, a, b, 33);
  R2(b, c, d, e, a, 34);
  R2(a, b, c, d, e, 35);
  R2(e, a, b, c, d, 36);
  R2(d, e, a, b, c, 37);
  R2(c, d, e, a, b, 38);
  R2(b, c, d, e, a, 39);
  R3(a, b, c, d, e, 40);
  R3(e, a, b, c, d, 41);
  R3(d, e, a, b, c, 42);
  R3(c, d, e, a, b, 43);
  R3(b, c, d, e, a, 44);
  R3(a, b, c, d, e, 45);
  R3(e, a, b, c, d, 46);
  R3(d, e, a, b, c, 47);
  R3(c, d, e, a, b, 48);
  R3(b, c, d, e, a, 49);
  R3(a, b, c, d, e, 50);
  R3(e, a, b, c, d, 51);
  R3(d, e, a, b, c, 52);
  R3(c, d, e, a, b, 53);
  R3(b, c, d, e, a, 54);
  R3(a, b, c, d, e, 55);
  R3(e, a, b, c, d, 56);
  R3(d, e, a, b, c, 57);
  R3(c, d, e, a, b, 58);
  R3(b, c, d, e, a, 59);
  R4(a, b, c, d, e, 60);
  R4(e, a, b, c, d, 61);
  R4(d, e, a, b, c, 62);
  R4(c, d, e, a, b, 63);
  R4(b, c, d, e, a, 64);
  R4(a, b, c, d, e, 65);
  R4(e, a, b, c, d, 66);
  R4(d, e, a, b, c, 67);
  R4(c, d, e, a, b, 68);
  R4(b, c, d, e, a, 69);
  R4(a, b, c, d, e, 70);
  R4(e, a, b, c, d, 71);
  R4(d, e, a, b, c, 72);
  R4(c, d, e, a, b, 73);
  R4(b, c, d, e, a, 74);
  R4(a, b, c, d, e, 75);
  R4(e, a, b, c, d, 76);
  R4(d, e, a, b, c, 77);
  R4(c, d, e, a, b, 78);
  R4(b, c, d, e, a, 79);

  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
  context->state[4] += e;
}

#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef SHA1_W
#undef SHA1_W0

void sha1Init(Sha1Context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  context->count[0] = 0;
  context->count[1] = 0;
}

void sha1Update(Sha1Context* context, const unsigned char* bytes, uint32_t length) {
  if (length == 0) {
    return;
  }
  uint32_t index = (context->count[0] >> 3) & 63;
  const uint32_t bits = length << 3;
  context->count[0] += bits;
  if (context->count[0] < bits) {
    ++context->count[1];
  }
  context->count[1] += length >> 29;

  uint32_t done = 0;
  if (length > 63 - index) {
    done = kSha1BlockSize - index;
    std::memcpy(&context->buffer[index], bytes, done);
    sha1Transform(context, context->buffer);
    for (; length - done >= kSha1BlockSize; done += kSha1BlockSize) {
      sha1Transform(context, &bytes[done]);
    }
    index = 0;
  }
  if (length > done) {
    std::memcpy(&context->buffer[index], &bytes[done], length - done);
  }
}

void sha1Final(unsigned char digest[kSha1DigestSize], Sha1Context* context) {
  // The padding is written straight into the block buffer: 0x80, zero bytes up to 56 bytes
  // into a block (spilling into one more block when the tail leaves no room for the count),
  // then the bit count big-endian, high word first.
  const uint32_t high = context->count[1];
  const uint32_t low = context->count[0];
  uint32_t index = (low >> 3) & 63;
  context->buffer[index++] = 0x80;
  if (index > 56) {
    std::memset(&context->buffer[index], 0, kSha1BlockSize - index);
    sha1Transform(context, context->buffer);
    index = 0;
  }
  std::memset(&context->buffer[index], 0, 56 - index);
  for (unsigned i = 0; i < 4; ++i) {
    context->buffer[56 + i] = static_cast<unsigned char>(high >> (24 - 8 * i));
    context->buffer[60 + i] = static_cast<unsigned char>(low >> (24 - 8 * i));
  }
  sha1Transform(context, context->buffer);
  for (unsigned i = 0; i < kSha1DigestSize; ++i) {
    digest[i] = static_cast<unsigned char>(context->state[i >> 2] >> (24 - 8 * (i & 3)));
  }

  // Wipe the context, then compress the zeroed buffer once more so that the compression's
  // working variables on the stack are overwritten as well.
  explicit_bzero(context->buffer, sizeof context->buffer);
  explicit_bzero(context->state, sizeof context->state);
  explicit_bzero(context->count, sizeof context->count);
  sha1Transform(context, context->buffer);
}

void mgf1Sha1(unsigned char* output, uint32_t outputLength, const unsigned char* seed,
              uint32_t seedLength) {
  Sha1Context context;
  unsigned char digest[kSha1DigestSize];
  uint32_t written = 0;
  for (uint32_t counter = 0; written < outputLength; ++counter) {
    const unsigned char counterBytes[4] = {
        static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
        static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    sha1Init(&context);
    sha1Update(&context, seed, seedLength);
    sha1Update(&context, counterBytes, 4);
    sha1Final(digest, &context);
    const uint32_t take =
        outputLength - written < kSha1DigestSize ? outputLength - written : kSha1DigestSize;
    std::memcpy(output + written, digest, take);
    written += take;
  }
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(&context, sizeof context);
}

unsigned char* sha1Interleave(unsigned char* output, const unsigned char* input, uint32_t length) {
  while (length > 0 && *input == 0) {
    ++input;
    --length;
  }
  const uint32_t half = length / 2;
  // One byte at least, so that an empty half is not mistaken for a failed allocation.
  unsigned char* temporary = static_cast<unsigned char*>(std::malloc(half > 0 ? half : 1));
  if (temporary == nullptr) {
    return nullptr;
  }

  Sha1Context context;
  unsigned char digest[kSha1DigestSize];

  // Both halves walk back from the end of the input in steps of two.
  for (uint32_t i = 0; i < half; ++i) {
    temporary[i] = input[length - 1 - 2 * i];
  }
  sha1Init(&context);
  sha1Update(&context, temporary, half);
  sha1Final(digest, &context);
  for (uint32_t i = 0; i < kSha1DigestSize; ++i) {
    output[2 * i] = digest[i];
  }

  for (uint32_t i = 0; i < half; ++i) {
    temporary[i] = input[length - 2 - 2 * i];
  }
  sha1Init(&context);
  sha1Update(&context, temporary, half);
  sha1Final(digest, &context);
  for (uint32_t i = 0; i < kSha1DigestSize; ++i) {
    output[2 * i + 1] = digest[i];
  }

  explicit_bzero(digest, sizeof digest);
  explicit_bzero(temporary, half);
  std::free(temporary);
  return output;
}
