// SRP server methods: the SRP-6 and SRP-6a tables a session dispatches to.
#include "srp/server.h"

#include <string.h>  // explicit_bzero
#include <cstdlib>
#include <cstring>

#include <cryptopp/misc.h>

#include "srp/bignum.h"
#include "srp/group_cache.h"
#include "srp/random.h"
#include "srp/sha1.h"

using CryptoPP::Integer;

namespace {

// The proof hashes are fed step by step as the exchange goes on, so each lives in the method
// data from init to verify.
struct ServerMethodData {
  Sha1Context serverProof;       // A; then M1, K: M2 of the full form
  Sha1Context clientProof;       // H(N)^H(g), H(I), s, A, B, K, extra: M1 of the full form
  Sha1Context shortServerProof;  // A, K: M2 of the short form
  Sha1Context shortClientProof;  // B, K: M1 of the short form
  unsigned char sessionKey[kSrpSessionKeyLength];
  unsigned char serverProofValue[kSrpProofLength];
  // Set by a successful key step, cleared by the first verify: a proof is checked at most
  // once per key, and never against hashes that lack K.
  bool keyReady;
  // Set when verify accepted the proof for the current key: only then is M2 handed out.
  bool proofAccepted;
};

SrpSecretSourceForTesting secretSourceForTesting = nullptr;

ServerMethodData* dataOf(SrpSession* session) {
  return static_cast<ServerMethodData*>(session->methodData);
}

const unsigned char* bytesOf(const CountedString* string) {
  return reinterpret_cast<const unsigned char*>(string->data);
}

void hashString(Sha1Context* context, const CountedString* string) {
  sha1Update(context, bytesOf(string), static_cast<uint32_t>(string->length));
}

// Byte length of the modulus.
int modulusLength(const SrpSession* session) {
  return (bigBitLength(session->modulus) + 7) / 8;
}

// Replaces a secret number of the session, zeroing the old one.
void replaceSecret(Integer*& field, Integer* value) {
  if (field != nullptr) {
    bigClearFree(field);
  }
  field = value;
}

// Gets the counted string an out address names, creating it when the pointer there is null.
CountedString* outString(CountedString** out) {
  if (*out == nullptr) {
    *out = newCountedString();
  }
  return *out;
}

int serverInit(SrpSession* session, int32_t flags) {
  session->magic = kSrpServerMagic;
  session->flags = flags;
  auto* data = static_cast<ServerMethodData*>(std::calloc(1, sizeof(ServerMethodData)));
  if (data == nullptr) {
    return -1;
  }
  sha1Init(&data->serverProof);
  sha1Init(&data->clientProof);
  sha1Init(&data->shortServerProof);
  sha1Init(&data->shortClientProof);
  data->keyReady = false;
  session->methodData = data;
  return 0;
}

const SrpServerMethod srp6Method = {
    "SRP-6 server (qzr)", srp6ServerInit,       srpServerFinish,  srpServerParams,
    srpServerSetVerifier, srpServerSetPassword, srp6ServerGenPub, srpServerKey,
    srpServerVerify,      srpServerRespond,     nullptr,
};

const SrpServerMethod srp6aMethod = {
    "SRP-6a server (qzr)", srp6aServerInit,      srpServerFinish,   srpServerParams,
    srpServerSetVerifier,  srpServerSetPassword, srp6aServerGenPub, srpServerKey,
    srpServerVerify,       srpServerRespond,     nullptr,
};

}  // namespace

const SrpServerMethod* srp6ServerMethod() {
  return &srp6Method;
}

const SrpServerMethod* srp6aServerMethod() {
  return &srp6aMethod;
}

void setSrpSecretSourceForTesting(SrpSecretSourceForTesting source) {
  secretSourceForTesting = source;
}

int srp6ServerInit(SrpSession* session) {
  return serverInit(session, kSrpFlagModularAccel);
}

int srp6aServerInit(SrpSession* session) {
  return serverInit(session, kSrpFlagModularAccel | kSrpFlagPadValues);
}

int srpServerFinish(SrpSession* session) {
  ServerMethodData* data = dataOf(session);
  if (data != nullptr) {
    // The key and the half-fed proof hashes are secrets.
    explicit_bzero(data, sizeof *data);
    std::free(data);
    session->methodData = nullptr;
  }
  return 0;
}

int srpServerParams(SrpSession* session, const unsigned char* modulus, int modulusLength,
                    const unsigned char* generator, int generatorLength, const unsigned char* salt,
                    int saltLength) {
  ServerMethodData* data = dataOf(session);
  unsigned char hashN[kSha1DigestSize];
  unsigned char hashG[kSha1DigestSize];
  Sha1Context context;
  sha1Init(&context);
  sha1Update(&context, modulus, static_cast<uint32_t>(modulusLength));
  sha1Final(hashN, &context);
  sha1Init(&context);
  sha1Update(&context, generator, static_cast<uint32_t>(generatorLength));
  sha1Final(hashG, &context);
  for (uint32_t i = 0; i < kSha1DigestSize; ++i) {
    hashN[i] ^= hashG[i];
  }
  sha1Update(&data->clientProof, hashN, kSha1DigestSize);

  sha1Init(&context);
  hashString(&context, session->username);
  sha1Final(hashN, &context);
  sha1Update(&data->clientProof, hashN, kSha1DigestSize);

  sha1Update(&data->clientProof, salt, static_cast<uint32_t>(saltLength));
  return 0;
}

int srpServerSetVerifier(SrpSession* session, const unsigned char* bytes, int length) {
  Integer* verifier = bigFromBytes(bytes, length);
  if (verifier == nullptr) {
    return -1;
  }
  replaceSecret(session->verifier, verifier);
  return 0;
}

int srpServerSetPassword(SrpSession* session, const unsigned char* bytes, int length) {
  if (session->salt == nullptr || session->modulus == nullptr || session->generator == nullptr ||
      length < 0) {
    return -1;
  }
  unsigned char digest[kSha1DigestSize];
  Sha1Context context;
  sha1Init(&context);
  hashString(&context, session->username);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(":"), 1);
  sha1Update(&context, bytes, static_cast<uint32_t>(length));
  sha1Final(digest, &context);
  sha1Init(&context);
  hashString(&context, session->salt);
  sha1Update(&context, digest, kSha1DigestSize);
  sha1Final(digest, &context);

  Integer* x = bigFromBytes(digest, kSha1DigestSize);
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(&context, sizeof context);
  Integer* v = bigFromWord(0);
  if (x == nullptr || v == nullptr) {
    if (x != nullptr) {
      bigClearFree(x);
    }
    bigFree(v);
    return -1;
  }
  bigModExp(v, session->generator, x, session->modulus, session->bigContext, session->accel);
  replaceSecret(session->password, x);
  replaceSecret(session->verifier, v);
  return 0;
}

namespace {

// r = g^e mod N, through the group's table when the group is known.
void powerOfGenerator(SrpSession* session, const KnownGroup* group, Integer* r, const Integer* e) {
  if (group == nullptr || fixedBasePower(group->table, r, *e) != 0) {
    bigModExp(r, session->generator, e, session->modulus, session->bigContext, session->accel);
  }
}

// r = b^e mod N, on the group's Montgomery field when the group is known.
void powerModulo(SrpSession* session, const KnownGroup* group, Integer* r, const Integer* b,
                 const Integer* e) {
  if (group == nullptr || fieldPower(group->table, r, *b, *e) != 0) {
    bigModExp(r, b, e, session->modulus, session->bigContext, session->accel);
  }
}

int generatePublic(SrpSession* session, CountedString** out, const Integer* k,
                   const KnownGroup* group) {
  ServerMethodData* data = dataOf(session);
  if (session->modulus == nullptr || session->generator == nullptr ||
      session->verifier == nullptr || k == nullptr) {
    return -1;
  }
  const int modulusBytes = modulusLength(session);
  const int secretBytes = (secretBitsFor(bigBitLength(session->modulus)) + 7) / 8;
  // b is drawn into the working string, which is only nN bytes long.
  if (secretBytes <= 0 || secretBytes > modulusBytes) {
    return -1;
  }

  CountedString* temporary = nullptr;
  CountedString* work;
  if (out != nullptr) {
    work = outString(out);
  } else {
    work = temporary = newCountedString();
  }
  if (work == nullptr || countedStringSetLength(work, modulusBytes) < 0) {
    clearReleaseCountedString(temporary);
    return -1;
  }

  // A failing generator leaves the bytes as they were, so they are zeroed first and a b of
  // zero is refused: it would hand out B = k*v, the verifier in the clear, and give S = 1.
  auto* bytes = reinterpret_cast<unsigned char*>(work->data);
  std::memset(bytes, 0, static_cast<size_t>(secretBytes));
  if (secretSourceForTesting != nullptr) {
    secretSourceForTesting(bytes, secretBytes);
  } else {
    randomBytes(bytes, secretBytes);
  }
  Integer* secret = bigFromBytes(bytes, secretBytes);
  explicit_bzero(bytes, static_cast<size_t>(secretBytes));
  if (secret != nullptr && secret->IsZero()) {
    bigFree(secret);
    countedStringSetLength(work, 0);
    clearReleaseCountedString(temporary);
    return -1;
  }
  Integer* publicValue = bigFromWord(0);
  Integer* sum = bigFromWord(0);
  Integer* power = bigFromWord(0);
  if (secret == nullptr || publicValue == nullptr || sum == nullptr || power == nullptr) {
    if (secret != nullptr) {
      bigClearFree(secret);
    }
    bigFree(publicValue);
    bigFree(sum);
    bigFree(power);
    clearReleaseCountedString(temporary);
    return -1;
  }

  // B = (k*v + g^b mod N) mod N
  bigMul(sum, k, session->verifier, session->bigContext);
  powerOfGenerator(session, group, power, secret);
  bigAdd(sum, sum, power);
  bigMod(publicValue, sum, session->modulus, session->bigContext);
  bigClearFree(sum);
  bigClearFree(power);

  replaceSecret(session->secret, secret);
  bigFree(session->publicValue);
  session->publicValue = publicValue;

  bigToCountedString(publicValue, work);
  hashString(&data->shortClientProof, work);
  clearReleaseCountedString(temporary);
  return 0;
}

}  // namespace

int srpServerGenPubWithK(SrpSession* session, CountedString** out, const Integer* k) {
  return generatePublic(session, out, k, findKnownGroup(session->modulus, session->generator));
}

int srp6ServerGenPub(SrpSession* session, CountedString** out) {
  Integer* k = bigFromWord(3);
  if (k == nullptr) {
    return -1;
  }
  const int result = srpServerGenPubWithK(session, out, k);
  bigFree(k);
  return result;
}

Integer* srp6aMultiplier(const Integer* modulus, const Integer* generator, bool padded) {
  CountedString* modulusBytes = newCountedString();
  CountedString* generatorBytes = newCountedString();
  if (modulusBytes == nullptr || generatorBytes == nullptr) {
    releaseCountedString(modulusBytes);
    releaseCountedString(generatorBytes);
    return nullptr;
  }
  bigToCountedString(modulus, modulusBytes);
  if (padded) {
    bigToCountedStringPadded(generator, generatorBytes, modulusBytes->length);
  } else {
    bigToCountedString(generator, generatorBytes);
  }
  unsigned char digest[kSha1DigestSize];
  Sha1Context context;
  sha1Init(&context);
  hashString(&context, modulusBytes);
  hashString(&context, generatorBytes);
  sha1Final(digest, &context);
  releaseCountedString(modulusBytes);
  releaseCountedString(generatorBytes);
  return bigFromBytes(digest, kSha1DigestSize);
}

int srp6aServerGenPub(SrpSession* session, CountedString** out) {
  if (session->modulus == nullptr || session->generator == nullptr) {
    return -1;
  }
  const bool padded = (session->flags & kSrpFlagPadValues) != 0;
  // A known group's k (always of the padded form) was computed once for the process.
  const KnownGroup* group = findKnownGroup(session->modulus, session->generator);
  if (group != nullptr && padded) {
    if (group->multiplier.IsZero()) {
      return -1;
    }
    return generatePublic(session, out, &group->multiplier, group);
  }
  Integer* k = srp6aMultiplier(session->modulus, session->generator, padded);
  if (k == nullptr) {
    return -1;
  }
  if (bigCompareWord(k, 0) == 0) {
    bigClearFree(k);
    return -1;
  }
  const int result = generatePublic(session, out, k, group);
  bigClearFree(k);
  return result;
}

int srpServerKey(SrpSession* session, CountedString** out, const unsigned char* clientPublic,
                 int clientPublicLength) {
  ServerMethodData* data = dataOf(session);
  if (session->modulus == nullptr || session->verifier == nullptr ||
      session->publicValue == nullptr || session->secret == nullptr) {
    return -1;
  }
  const int modulusBytes = modulusLength(session);
  if (clientPublicLength < 0 || clientPublicLength > modulusBytes ||
      (clientPublic == nullptr && clientPublicLength > 0)) {
    return -1;
  }
  const auto aLength = static_cast<uint32_t>(clientPublicLength);

  CountedString* publicBytes = newCountedString();
  CountedString* padded = newCountedString();
  Integer* clientValue = bigFromBytes(clientPublic, clientPublicLength);
  Integer* scrambler = nullptr;
  Integer* base = bigFromWord(0);
  Integer* limit = bigFromWord(0);
  Integer* premaster = bigFromWord(0);
  CountedString* premasterBytes = newCountedString();
  const KnownGroup* group = nullptr;
  int result = -1;
  unsigned char digest[kSha1DigestSize];
  Sha1Context context;
  if (publicBytes == nullptr || padded == nullptr || clientValue == nullptr || base == nullptr ||
      limit == nullptr || premaster == nullptr || premasterBytes == nullptr ||
      bigToCountedString(session->publicValue, publicBytes) < 0) {
    goto done;
  }

  // From here on the proof hashes hold this A; until the key is set no proof is checked.
  data->keyReady = false;
  data->proofAccepted = false;
  sha1Update(&data->clientProof, clientPublic, aLength);
  hashString(&data->clientProof, publicBytes);
  sha1Update(&data->serverProof, clientPublic, aLength);
  sha1Update(&data->shortServerProof, clientPublic, aLength);

  // u = H(PAD(A) | PAD(B)) for SRP-6a, H(A | B) as they are for SRP-6.
  sha1Init(&context);
  if ((session->flags & kSrpFlagPadValues) != 0) {
    if (countedStringSetLength(padded, modulusBytes) < 0) {
      goto done;
    }
    std::memset(padded->data, 0, static_cast<size_t>(modulusBytes));
    if (aLength > 0) {
      std::memcpy(padded->data + (modulusBytes - clientPublicLength), clientPublic, aLength);
    }
    hashString(&context, padded);
    bigToCountedStringPadded(session->publicValue, padded, modulusBytes);
    hashString(&context, padded);
  } else {
    sha1Update(&context, clientPublic, aLength);
    hashString(&context, publicBytes);
  }
  sha1Final(digest, &context);
  scrambler = bigFromBytes(digest, kSha1DigestSize);
  if (scrambler == nullptr) {
    goto done;
  }
  bigFree(session->scrambler);
  session->scrambler = scrambler;

  // A * v^u mod N must not be 0, 1 or N - 1: those give an S the client can know
  // without the password.
  group = findKnownGroup(session->modulus, session->generator);
  powerModulo(session, group, base, session->verifier, scrambler);
  bigModMul(base, clientValue, base, session->modulus, session->bigContext);
  bigAddWord(limit, base, 1);
  if (bigCompareWord(base, 0) == 0 || bigCompareWord(base, 1) == 0 ||
      bigCompare(limit, session->modulus) == 0) {
    goto done;
  }

  powerModulo(session, group, premaster, base, session->secret);
  replaceSecret(session->premaster, premaster);
  premaster = nullptr;

  bigToCountedString(session->premaster, premasterBytes);
  mgf1Sha1(data->sessionKey, kSrpSessionKeyLength, bytesOf(premasterBytes),
           static_cast<uint32_t>(premasterBytes->length));

  sha1Update(&data->clientProof, data->sessionKey, kSrpSessionKeyLength);
  if (session->extraData->length > 0) {
    hashString(&data->clientProof, session->extraData);
  }
  sha1Update(&data->shortServerProof, data->sessionKey, kSrpSessionKeyLength);
  sha1Update(&data->shortClientProof, data->sessionKey, kSrpSessionKeyLength);
  data->keyReady = true;

  result = 0;
  if (out != nullptr) {
    CountedString* key = outString(out);
    if (key == nullptr || countedStringSet(key, data->sessionKey, kSrpSessionKeyLength) < 0) {
      result = -1;
    }
  }

done:
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(&context, sizeof context);
  clearReleaseCountedString(publicBytes);
  clearReleaseCountedString(padded);
  clearReleaseCountedString(premasterBytes);
  bigFree(clientValue);
  if (base != nullptr) {
    bigClearFree(base);
  }
  if (limit != nullptr) {
    bigClearFree(limit);
  }
  if (premaster != nullptr) {
    bigClearFree(premaster);
  }
  return result;
}

int srpServerVerify(SrpSession* session, const unsigned char* proof, int proofLength) {
  ServerMethodData* data = dataOf(session);
  if (!data->keyReady) {
    return -1;
  }
  data->keyReady = false;
  const bool rightLength = proof != nullptr && proofLength == kSrpProofLength;

  // Both forms are compared in constant time, so the time taken tells nothing about how many
  // leading bytes of a forged proof were right.
  unsigned char expected[kSha1DigestSize];
  sha1Final(expected, &data->shortClientProof);
  if (rightLength && CryptoPP::VerifyBufsEqual(proof, expected, kSrpProofLength)) {
    sha1Final(data->serverProofValue, &data->shortServerProof);
    explicit_bzero(expected, sizeof expected);
    data->proofAccepted = true;
    return 0;
  }

  sha1Final(expected, &data->clientProof);
  const bool accepted = rightLength && CryptoPP::VerifyBufsEqual(proof, expected, kSrpProofLength);
  explicit_bzero(expected, sizeof expected);
  if (!accepted) {
    return -1;
  }
  sha1Update(&data->serverProof, proof, kSrpProofLength);
  sha1Update(&data->serverProof, data->sessionKey, kSrpSessionKeyLength);
  sha1Final(data->serverProofValue, &data->serverProof);
  data->proofAccepted = true;
  return 0;
}

int srpServerRespond(SrpSession* session, CountedString** out) {
  // Without an accepted proof there is no M2 to give: the stored bytes are not one.
  if (out == nullptr || !dataOf(session)->proofAccepted) {
    return -1;
  }
  CountedString* proof = outString(out);
  if (proof == nullptr ||
      countedStringSet(proof, dataOf(session)->serverProofValue, kSrpProofLength) < 0) {
    return -1;
  }
  return 0;
}
