// Fuzz target: the server's key step and proof check with arbitrary client values A and proofs
// M, after a real setup (the 1024-bit group, a real user's salt and verifier, B generated).
//
// Every value is derived again here with Crypto++ from the fixed secret b. Properties: the key
// step succeeds exactly when A is at most the modulus's length and A * v^u mod N is not 0, 1
// or N - 1, and then gives the derived K; a proof is accepted exactly when it is one of the two
// right forms for that key; a server proof is given exactly after an accepted proof, and is the
// matching M2.
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/sha.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "srp/cstr.h"
#include "srp/groups.h"
#include "srp/server.h"
#include "srp/session.h"

namespace {

using Bytes = std::vector<unsigned char>;
using CryptoPP::Integer;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "password123";
const Bytes kSalt = {0xBE, 0xB2, 0x53, 0x79, 0xD1, 0xA8, 0x58, 0x1E,
                     0xB5, 0xA7, 0x27, 0x67, 0x3A, 0x24, 0x41, 0xEE};
// Row 4 of the predefined table: the 1024-bit group, g = 2.
constexpr int kGroupRow = 4;

Bytes secretB() {
  Bytes b(32);
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<unsigned char>(0xE4 ^ (i * 29));
  }
  return b;
}

void fixedSecret(unsigned char* buffer, int count) {
  const Bytes b = secretB();
  for (int i = 0; i < count; ++i) {
    buffer[i] = b[static_cast<size_t>(i) % b.size()];
  }
}

Bytes sha1(const Bytes& data) {
  Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
  return digest;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

Bytes encode(const Integer& value, size_t width = 0) {
  const size_t minimal = value.IsZero() ? 0 : value.MinEncodedSize();
  Bytes bytes(width > minimal ? width : minimal);
  if (!bytes.empty()) {
    value.Encode(bytes.data(), bytes.size());
  }
  return bytes;
}

Integer number(const Bytes& bytes) {
  return bytes.empty() ? Integer::Zero() : Integer(bytes.data(), bytes.size());
}

Bytes stringBytes(const CountedString* string) {
  return Bytes(string->data, string->data + string->length);
}

// The values of the setup, derived once.
struct Setup {
  Bytes nBytes;
  Bytes gBytes;
  Integer n;
  Integer g;
  Integer v;
  Integer b;
  Bytes verifier;

  Setup() {
    const PredefinedGroup* group = predefinedGroup(kGroupRow);
    FUZZ_CHECK(group != nullptr);
    nBytes.assign(group->modulusBytes, group->modulusBytes + group->modulusLength);
    gBytes.assign(group->generatorBytes, group->generatorBytes + group->generatorLength);
    n = number(nBytes);
    g = number(gBytes);
    const std::string identity = std::string(kUser) + ":" + kPassword;
    const Bytes x = sha1(concat({kSalt, sha1(Bytes(identity.begin(), identity.end()))}));
    v = a_exp_b_mod_c(g, number(x), n);
    verifier = encode(v);
    b = number(secretB());
  }

  Integer multiplier(bool srp6a) const {
    return srp6a ? number(sha1(concat({nBytes, encode(g, nBytes.size())}))) : Integer(3);
  }
};

const Setup& setup() {
  static const Setup values;
  return values;
}

struct SessionCloser {
  SrpSession* session;
  ~SessionCloser() { freeSrpSession(session); }
};

struct StringCloser {
  CountedString* string = nullptr;
  ~StringCloser() { clearReleaseCountedString(string); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSrpLibraryOnce();
  setSrpSecretSourceForTesting(fixedSecret);
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    return 0;
  }
  const Setup& s = setup();
  const uint8_t mode = data[0];
  const bool srp6a = (mode & 1) == 0;
  const int proofMode = (mode >> 1) & 3;  // 0 as given, 1 short form, 2 full form, 3 one bit off
  const size_t flipAt = data[1];
  const size_t wanted = data[2] % (s.nBytes.size() + 8);
  data += 3;
  size -= 3;
  const size_t aLength = wanted < size ? wanted : size;
  const Bytes a(data, data + aLength);
  const Bytes given(data + aLength, data + size);

  SessionCloser session{newSrpSession(srp6a ? srp6aServerMethod() : srp6ServerMethod())};
  FUZZ_CHECK(session.session != nullptr);
  FUZZ_CHECK(setSrpUsername(session.session, kUser) == 0);
  FUZZ_CHECK(setSrpParams(session.session, s.nBytes.data(), static_cast<int>(s.nBytes.size()),
                          s.gBytes.data(), static_cast<int>(s.gBytes.size()), kSalt.data(),
                          static_cast<int>(kSalt.size())) == 0);
  FUZZ_CHECK(
      setSrpVerifier(session.session, s.verifier.data(), static_cast<int>(s.verifier.size())) == 0);
  StringCloser publicValue;
  FUZZ_CHECK(generateServerPublic(session.session, &publicValue.string) == 0);
  const Integer bigB = (s.multiplier(srp6a) * s.v + a_exp_b_mod_c(s.g, s.b, s.n)) % s.n;
  const Bytes minimalB = encode(bigB);
  FUZZ_CHECK(stringBytes(publicValue.string) == minimalB);

  // The key step, derived.
  const size_t width = s.nBytes.size();
  bool keyExpected = aLength <= width;
  Bytes key;
  if (keyExpected) {
    const Bytes uHash = srp6a ? sha1(concat({encode(number(a), width), encode(bigB, width)}))
                              : sha1(concat({a, minimalB}));
    const Integer r = number(a) * a_exp_b_mod_c(s.v, number(uHash), s.n) % s.n;
    keyExpected = !r.IsZero() && r != Integer::One() && r + Integer::One() != s.n;
    if (keyExpected) {
      const Bytes premaster = encode(a_exp_b_mod_c(r, s.b, s.n));
      key = concat(
          {sha1(concat({premaster, {0, 0, 0, 0}})), sha1(concat({premaster, {0, 0, 0, 1}}))});
    }
  }
  StringCloser keyOut;
  const int keyResult =
      computeSessionKey(session.session, &keyOut.string, a.data(), static_cast<int>(a.size()));
  FUZZ_CHECK((keyResult == 0) == keyExpected);
  if (keyResult == 0) {
    FUZZ_CHECK(stringBytes(keyOut.string) == key);
  }

  // The proof check.
  Bytes hashNxorG = sha1(s.nBytes);
  const Bytes hashG = sha1(s.gBytes);
  for (size_t i = 0; i < hashNxorG.size(); ++i) {
    hashNxorG[i] ^= hashG[i];
  }
  const Bytes shortProof = sha1(concat({minimalB, key}));
  const Bytes fullProof = sha1(
      concat({hashNxorG, sha1(Bytes(kUser, kUser + std::strlen(kUser))), kSalt, a, minimalB, key}));
  Bytes proof = given;
  if (proofMode == 1) {
    proof = shortProof;
  } else if (proofMode == 2) {
    proof = fullProof;
  } else if (proofMode == 3) {
    proof = (flipAt & 1) != 0 ? shortProof : fullProof;
    proof[(flipAt >> 1) % proof.size()] ^= static_cast<unsigned char>(1u << (flipAt % 8));
  }
  const bool isShort = keyResult == 0 && proof == shortProof;
  const bool isFull = keyResult == 0 && proof == fullProof;
  const int verdict =
      verifyClientProof(session.session, proof.data(), static_cast<int>(proof.size()));
  FUZZ_CHECK((verdict == 0) == (isShort || isFull));
  if (keyResult == 0 && (proofMode == 1 || proofMode == 2)) {
    FUZZ_CHECK(verdict == 0);
  }

  StringCloser serverProofOut;
  const int respond = serverProof(session.session, &serverProofOut.string);
  FUZZ_CHECK((respond == 0) == (verdict == 0));
  if (respond == 0) {
    const Bytes expected = isShort ? sha1(concat({a, key})) : sha1(concat({a, proof, key}));
    FUZZ_CHECK(stringBytes(serverProofOut.string) == expected);
  }
  return 0;
}
