// The groups and the one whole server-side exchange that the SRP benchmarks share: the RFC 5054
// 1024- and 2048-bit groups and the module's first group, each with a user, a salt, a verifier
// and a client value A made once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "module_groups.h"
#include "rfc5054_vectors.h"
#include "srp/cstr.h"
#include "srp/groups.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp/sha1.h"
#include "test_support.h"

namespace benchfixture {

using CryptoPP::Integer;
using srptest::Bytes;

inline Bytes bytesOf(const Integer& value, size_t length = 0) {
  Bytes bytes(length != 0 ? length : value.MinEncodedSize());
  value.Encode(bytes.data(), bytes.size());
  return bytes;
}

inline Bytes sha1Of(const Bytes& data) {
  Bytes digest(kSha1DigestSize);
  CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
  return digest;
}

/// One group with its user: everything a server exchange is given.
struct BenchGroup {
  std::string name;
  Bytes modulus;
  Bytes generator;
  std::string user = "alice";
  Bytes salt;
  Bytes verifier;
  Bytes clientPublic;       ///< A = g^a mod N for a random a
  Sha1Context proofPrefix;  ///< H(N) xor H(g) | H(I) | s, absorbed once: the client's part
};

inline BenchGroup makeGroup(const std::string& name, const Bytes& modulus, const Bytes& generator) {
  BenchGroup group;
  group.name = name;
  group.modulus = modulus;
  group.generator = generator;
  group.salt = srptest::fromHex(srptest::rfc5054::kSaltHex);
  const Integer n(modulus.data(), modulus.size());
  const Integer g(generator.data(), generator.size());
  const std::string identity = group.user + ":" + srptest::rfc5054::kPassword;
  Bytes inner = sha1Of(Bytes(identity.begin(), identity.end()));
  Bytes salted = group.salt;
  salted.insert(salted.end(), inner.begin(), inner.end());
  const Bytes x = sha1Of(salted);
  group.verifier = bytesOf(a_exp_b_mod_c(g, Integer(x.data(), x.size()), n));
  CryptoPP::AutoSeededRandomPool rng;
  group.clientPublic = bytesOf(a_exp_b_mod_c(g, Integer(rng, 256), n));

  Bytes hashN = sha1Of(modulus);
  const Bytes hashG = sha1Of(generator);
  for (size_t i = 0; i < hashN.size(); ++i) {
    hashN[i] ^= hashG[i];
  }
  const Bytes hashI = sha1Of(Bytes(group.user.begin(), group.user.end()));
  sha1Init(&group.proofPrefix);
  sha1Update(&group.proofPrefix, hashN.data(), kSha1DigestSize);
  sha1Update(&group.proofPrefix, hashI.data(), kSha1DigestSize);
  sha1Update(&group.proofPrefix, group.salt.data(), static_cast<uint32_t>(group.salt.size()));
  return group;
}

/// RFC 5054's 1024-bit group and user.
inline BenchGroup rfc5054Group1024() {
  BenchGroup group =
      makeGroup("RFC 5054 1024-bit", srptest::fromHex(srptest::rfc5054::kModulusHex), Bytes{2});
  group.verifier = srptest::fromHex(srptest::rfc5054::kVerifierHex);
  group.clientPublic = srptest::fromHex(srptest::rfc5054::kPublicAHex);
  return group;
}

/// RFC 5054's 2048-bit group (row 8 of the engine's table).
inline BenchGroup rfc5054Group2048() {
  const PredefinedGroup* row = predefinedGroup(8);
  return makeGroup("RFC 5054 2048-bit",
                   Bytes(row->modulusBytes, row->modulusBytes + row->modulusLength),
                   Bytes(row->generatorBytes, row->generatorBytes + row->generatorLength));
}

/// The module's group `index` (0 to 4).
inline BenchGroup moduleGroup(int index) {
  const srptest::ModuleGroupText& text = srptest::kModuleGroups[index];
  return makeGroup("module group " + std::to_string(index), srptest::fromBase64(text.modulus),
                   Bytes{text.generator});
}

/// What one exchange handed out, for checking against another implementation.
struct ExchangeResult {
  bool accepted = false;
  Bytes serverPublic;
  Bytes key;
  Bytes serverProof;
};

/// One whole server-side exchange: new session, parameters, verifier, B, key, the client's one
/// hash for its full-form proof (it knows K as the server does), the proof check, M2, free.
/// With `keep` the values handed out are copied there.
inline bool serverExchange(const BenchGroup& group, ExchangeResult* keep = nullptr) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  setSrpUsername(session, group.user.c_str());
  setSrpParams(session, group.modulus.data(), static_cast<int>(group.modulus.size()),
               group.generator.data(), static_cast<int>(group.generator.size()), group.salt.data(),
               static_cast<int>(group.salt.size()));
  setSrpVerifier(session, group.verifier.data(), static_cast<int>(group.verifier.size()));
  CountedString* publicB = nullptr;
  generateServerPublic(session, &publicB);
  CountedString* key = nullptr;
  computeSessionKey(session, &key, group.clientPublic.data(),
                    static_cast<int>(group.clientPublic.size()));

  Sha1Context client = group.proofPrefix;
  unsigned char proof[kSha1DigestSize];
  sha1Update(&client, group.clientPublic.data(), static_cast<uint32_t>(group.clientPublic.size()));
  sha1Update(&client, reinterpret_cast<const unsigned char*>(publicB->data),
             static_cast<uint32_t>(publicB->length));
  sha1Update(&client, reinterpret_cast<const unsigned char*>(key->data),
             static_cast<uint32_t>(key->length));
  sha1Final(proof, &client);

  const bool accepted = verifyClientProof(session, proof, kSha1DigestSize) == 0;
  CountedString* serverProofBytes = nullptr;
  if (accepted) {
    serverProof(session, &serverProofBytes);
  }
  if (keep != nullptr) {
    keep->accepted = accepted;
    auto copy = [](const CountedString* s) {
      const auto* p = reinterpret_cast<const unsigned char*>(s->data);
      return Bytes(p, p + s->length);
    };
    keep->serverPublic = copy(publicB);
    keep->key = copy(key);
    keep->serverProof = serverProofBytes != nullptr ? copy(serverProofBytes) : Bytes{};
  }
  releaseCountedString(serverProofBytes);
  releaseCountedString(publicB);
  clearReleaseCountedString(key);
  freeSrpSession(session);
  return accepted;
}

/// The three exponentiations an exchange cannot avoid, by plain Crypto++ on the same group:
/// g^b and r^b with a 256-bit b, v^u with a 160-bit u.
struct BareValues {
  Integer n, g, v, b, u, r;
  explicit BareValues(const BenchGroup& group) {
    CryptoPP::AutoSeededRandomPool rng;
    n = Integer(group.modulus.data(), group.modulus.size());
    g = Integer(group.generator.data(), group.generator.size());
    v = Integer(group.verifier.data(), group.verifier.size());
    b = Integer(rng, 256);
    b.SetBit(255);
    u = Integer(rng, 160);
    u.SetBit(159);
    const Integer a(group.clientPublic.data(), group.clientPublic.size());
    r = a_times_b_mod_c(a, a_exp_b_mod_c(v, u, n), n);
  }
};

/// Runs the three bare exponentiations; returns a value that depends on all three.
inline CryptoPP::word bareExponentiations(const BareValues& x) {
  return a_exp_b_mod_c(x.g, x.b, x.n).GetByte(0) ^ a_exp_b_mod_c(x.v, x.u, x.n).GetByte(0) ^
         a_exp_b_mod_c(x.r, x.b, x.n).GetByte(0);
}

}  // namespace benchfixture
