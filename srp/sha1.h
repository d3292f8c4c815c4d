// SHA-1 message digest of the SRP engine, with MGF1 and the interleaved double hash.
#pragma once

#include <cstdint>

/// Size in bytes of a SHA-1 digest.
constexpr uint32_t kSha1DigestSize = 20;

/// Size in bytes of one SHA-1 message block.
constexpr uint32_t kSha1BlockSize = 64;

/// Running SHA-1 state; owned by the caller and used by one thread at a time.
struct Sha1Context {
  uint32_t state[5];                     ///< the five chaining words
  uint32_t count[2];                     ///< message bits absorbed: low word, then high word
  unsigned char buffer[kSha1BlockSize];  ///< the not yet compressed tail of the message
};

/// Sets the initial hash value and a bit count of zero.
void sha1Init(Sha1Context* context);

/// Absorbs length bytes (none when length is 0; bytes may then be null).
void sha1Update(Sha1Context* context, const unsigned char* bytes, uint32_t length);

/// Pads the message, writes the 20-byte digest and wipes the context; the context must be
/// initialised again before further use.
void sha1Final(unsigned char digest[kSha1DigestSize], Sha1Context* context);

/// Compresses one 64-byte block into the context's state.
void sha1Transform(Sha1Context* context, const unsigned char block[kSha1BlockSize]);

/// MGF1 with SHA-1: fills outputLength bytes of output with SHA-1(seed | counter) for the
/// big-endian 32-bit counters 0, 1, 2, ..., the last digest cut to the bytes still needed.
void mgf1Sha1(unsigned char* output, uint32_t outputLength, const unsigned char* seed,
              uint32_t seedLength);

/// Interleaved double hash of input without its leading zero bytes: of the remaining n bytes,
/// those at n-1, n-3, ... are hashed into the even output bytes and those at n-2, n-4, ...
/// into the odd ones (an odd n leaves the first remaining byte out). Returns output (40 bytes),
/// or null when the temporary cannot be allocated.
unsigned char* sha1Interleave(unsigned char* output, const unsigned char* input, uint32_t length);
