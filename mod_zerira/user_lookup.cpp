// The module's two SRP lookups.
#include "user_lookup.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "base64.h"
#include "srp/random.h"
#include "srp_groups.h"

namespace {

constexpr int32_t kSkippedPrefix = 3;
constexpr int kAnonymousSaltLength = 16;

// Sets N, g and the salt of group `index`, reports the index, then sets the verifier.
int fillSession(SrpServerLookup* lookup, SrpSession* session, int32_t index,
                const unsigned char* salt, int32_t saltLength, const unsigned char* verifier,
                int32_t verifierLength) {
  const SrpGroup& group = srpGroups[index];
  if (setSrpParams(session, group.modulusBytes, group.modulusLength, group.generatorBytes,
                   group.generatorLength, salt, saltLength) != 0) {
    return -1;
  }
  *static_cast<int32_t*>(lookup->data) = index;
  return setSrpVerifier(session, verifier, verifierLength) == 0 ? 0 : -1;
}

// The group index as the standard atoi reads it (leading blanks, a sign, digits, anything after
// ignored), but with the whole value range checked: atoi's result for digits beyond an int is
// undefined, and glibc's truncates "4294967300" to 4.
bool readGroupIndex(const char* text, int32_t* index) {
  long value = std::strtol(text, nullptr, 10);
  if (value < 0 || value >= kSrpGroupCount) {
    return false;
  }
  *index = static_cast<int32_t>(value);
  return true;
}

}  // namespace

const char* _findDollar(const char* text) {
  while (*text && *text != '$') {
    ++text;
  }
  return text;
}

void releaseStoredVerifier(StoredVerifier* stored) {
  releaseBase64Buffer(stored->salt);
  releaseBase64Buffer(stored->verifier);
  *stored = StoredVerifier{nullptr, 0, nullptr, 0, -1};
}

int parseStoredVerifierText(const char* text, StoredVerifier* out) {
  *out = StoredVerifier{nullptr, 0, nullptr, 0, -1};
  if (!text || std::strlen(text) < kSkippedPrefix) {
    return -1;
  }
  const char* saltText = text + kSkippedPrefix;
  const char* firstDollar = _findDollar(saltText);
  if (*firstDollar != '$') {
    return -1;
  }
  StoredVerifier parsed{nullptr, 0, nullptr, 0, -1};
  decodeBase64(saltText, static_cast<int32_t>(firstDollar - saltText), false, &parsed.salt,
               &parsed.saltLength);
  const char* verifierText = firstDollar + 1;
  const char* secondDollar = _findDollar(verifierText);
  bool wellFormed = *secondDollar == '$';
  if (wellFormed) {
    decodeBase64(verifierText, static_cast<int32_t>(secondDollar - verifierText), false,
                 &parsed.verifier, &parsed.verifierLength);
    const char* indexText = secondDollar + 1;
    wellFormed = *_findDollar(indexText) == '\0' && readGroupIndex(indexText, &parsed.groupIndex);
  }
  if (!wellFormed || !parsed.salt || !parsed.verifier) {
    releaseStoredVerifier(&parsed);
    return -1;
  }
  *out = parsed;
  return 0;
}

int _lookupVerifierText(SrpServerLookup* lookup, SrpSession* session, const char* text) {
  if (!srpGroups) {
    return -1;
  }
  StoredVerifier stored;
  if (parseStoredVerifierText(text, &stored) != 0) {
    return -1;
  }
  int result = fillSession(lookup, session, stored.groupIndex, stored.salt, stored.saltLength,
                           stored.verifier, stored.verifierLength);
  releaseStoredVerifier(&stored);
  return result;
}

int _lookupAnonymous(SrpServerLookup* lookup, SrpSession* session, const CountedString*) {
  if (!srpGroups) {
    return -1;
  }
  // The engine's random source, seeded once at start-up, picks the group: reseeding rand with
  // the time on every call would give every exchange of one second the same group.
  unsigned char draw[4] = {0, 0, 0, 0};
  randomBytes(draw, sizeof draw);
  uint32_t word = static_cast<uint32_t>(draw[0]) << 24 | static_cast<uint32_t>(draw[1]) << 16 |
                  static_cast<uint32_t>(draw[2]) << 8 | draw[3];
  int32_t index = static_cast<int32_t>(word % kSrpGroupCount);
  const SrpGroup& group = srpGroups[index];

  unsigned char salt[kAnonymousSaltLength];
  std::vector<unsigned char> verifier;
  try {
    CryptoPP::AutoSeededX917RNG<CryptoPP::Rijndael> rng;
    rng.Reseed(false, nullptr, 0);
    rng.GenerateBlock(salt, sizeof salt);

    unsigned char inner[CryptoPP::SHA1::DIGESTSIZE];
    unsigned char x[CryptoPP::SHA1::DIGESTSIZE];
    const unsigned char colon = ':';
    CryptoPP::SHA1 hash;
    hash.CalculateDigest(inner, &colon, 1);
    hash.Update(salt, sizeof salt);
    hash.Update(inner, sizeof inner);
    hash.Final(x);

    CryptoPP::Integer g(group.generatorBytes, group.generatorLength);
    CryptoPP::Integer exponent(x, sizeof x);
    CryptoPP::Integer modulus(group.modulusBytes, group.modulusLength);
    CryptoPP::Integer v = a_exp_b_mod_c(g, exponent, modulus);
    verifier.resize(v.MinEncodedSize());
    v.Encode(verifier.data(), verifier.size());
  } catch (const std::exception&) {
    return -1;
  }
  return fillSession(lookup, session, index, salt, kAnonymousSaltLength, verifier.data(),
                     static_cast<int32_t>(verifier.size()));
}
