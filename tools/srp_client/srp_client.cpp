// Client side of SRP-6a with SHA-1.
#include "srp_client.h"

#include <cryptopp/misc.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <utility>

namespace srpclient {

namespace {

constexpr size_t kSecretBytes = 32;

Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes all;
  for (const Bytes* part : parts) {
    all.insert(all.end(), part->begin(), part->end());
  }
  return all;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

void wipe(Bytes* bytes) {
  CryptoPP::SecureWipeBuffer(bytes->data(), bytes->capacity());
}

size_t modulusLength(const Group& group) {
  return group.modulus.MinEncodedSize();
}

}  // namespace

Bytes sha1(const Bytes& data) {
  Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
  return digest;
}

Bytes minimalBytes(const CryptoPP::Integer& value) {
  if (value.IsZero()) {
    return Bytes();
  }
  Bytes bytes(value.MinEncodedSize());
  value.Encode(bytes.data(), bytes.size());
  return bytes;
}

Bytes paddedBytes(const CryptoPP::Integer& value, size_t length) {
  Bytes bytes = minimalBytes(value);
  if (bytes.size() < length) {
    bytes.insert(bytes.begin(), length - bytes.size(), 0);
  }
  return bytes;
}

CryptoPP::Integer toInteger(const Bytes& bytes) {
  return CryptoPP::Integer(bytes.data(), bytes.size());
}

CryptoPP::Integer multiplier(const Group& group) {
  const Bytes n = minimalBytes(group.modulus);
  const Bytes g = paddedBytes(group.generator, modulusLength(group));
  return toInteger(sha1(concat({&n, &g})));
}

CryptoPP::Integer privateKey(const Bytes& salt, const std::string& user,
                             const std::string& password) {
  // Every buffer holding the password or H(I ":" P) is wiped before it is freed.
  Bytes identity(user.begin(), user.end());
  identity.push_back(':');
  identity.insert(identity.end(), password.begin(), password.end());
  Bytes inner = sha1(identity);
  wipe(&identity);
  Bytes outer = concat({&salt, &inner});
  wipe(&inner);
  const CryptoPP::Integer x = toInteger(sha1(outer));
  wipe(&outer);
  return x;
}

CryptoPP::Integer verifier(const Group& group, const CryptoPP::Integer& x) {
  return a_exp_b_mod_c(group.generator, x, group.modulus);
}

CryptoPP::Integer clientPublic(const Group& group, const CryptoPP::Integer& a) {
  return a_exp_b_mod_c(group.generator, a, group.modulus);
}

CryptoPP::Integer scrambler(const Group& group, const CryptoPP::Integer& A,
                            const CryptoPP::Integer& B) {
  const Bytes a = paddedBytes(A, modulusLength(group));
  const Bytes b = paddedBytes(B, modulusLength(group));
  return toInteger(sha1(concat({&a, &b})));
}

CryptoPP::Integer premaster(const Group& group, const CryptoPP::Integer& B,
                            const CryptoPP::Integer& x, const CryptoPP::Integer& a,
                            const CryptoPP::Integer& u) {
  const CryptoPP::Integer& n = group.modulus;
  const CryptoPP::Integer kgx = a_times_b_mod_c(multiplier(group), verifier(group, x), n);
  const CryptoPP::Integer base = ((B % n) - kgx + n) % n;
  return a_exp_b_mod_c(base, a + u * x, n);
}

Bytes sessionKey(const CryptoPP::Integer& S) {
  const Bytes s = minimalBytes(S);
  Bytes key;
  for (unsigned char counter = 0; counter < 2; ++counter) {
    const Bytes block = {0, 0, 0, counter};
    const Bytes digest = sha1(concat({&s, &block}));
    key.insert(key.end(), digest.begin(), digest.end());
  }
  return key;
}

Bytes clientProof(const Group& group, const std::string& user, const Bytes& salt,
                  const CryptoPP::Integer& A, const CryptoPP::Integer& B, const Bytes& key) {
  Bytes mixed = sha1(minimalBytes(group.modulus));
  const Bytes hg = sha1(minimalBytes(group.generator));
  for (size_t i = 0; i < mixed.size(); ++i) {
    mixed[i] ^= hg[i];
  }
  const Bytes hu = sha1(textBytes(user));
  const Bytes a = minimalBytes(A);
  const Bytes b = minimalBytes(B);
  return sha1(concat({&mixed, &hu, &salt, &a, &b, &key}));
}

Bytes serverProof(const CryptoPP::Integer& A, const Bytes& m1, const Bytes& key) {
  const Bytes a = minimalBytes(A);
  return sha1(concat({&a, &m1, &key}));
}

Exchange::Exchange(Group group, std::string user, const std::string& password)
    : group_(std::move(group)), user_(std::move(user)), password_(password) {}

Exchange::~Exchange() {
  CryptoPP::SecureWipeBuffer(&password_[0], password_.capacity());
}

Bytes Exchange::start() {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::SecByteBlock bytes(kSecretBytes);
  rng.GenerateBlock(bytes, bytes.size());
  return startWith(CryptoPP::Integer(bytes, bytes.size()));
}

Bytes Exchange::startWith(const CryptoPP::Integer& a) {
  secret_ = a;
  public_ = clientPublic(group_, a);
  publicBytes_ = minimalBytes(public_);
  key_.clear();
  proof_.clear();
  return publicBytes_;
}

bool Exchange::respond(const Bytes& salt, const Bytes& serverPublic) {
  key_.clear();
  proof_.clear();
  if (publicBytes_.empty()) {
    return false;
  }
  const CryptoPP::Integer B = toInteger(serverPublic);
  if ((B % group_.modulus).IsZero()) {
    return false;
  }
  const CryptoPP::Integer u = scrambler(group_, public_, B);
  if (u.IsZero()) {
    return false;
  }
  const CryptoPP::Integer x = privateKey(salt, user_, password_);
  key_ = sessionKey(premaster(group_, B, x, secret_, u));
  proof_ = clientProof(group_, user_, salt, public_, B, key_);
  return true;
}

bool Exchange::verifyServer(const Bytes& m2) const {
  if (key_.empty() || m2.size() != kProofLength) {
    return false;
  }
  const Bytes expected = serverProof(public_, proof_, key_);
  return CryptoPP::VerifyBufsEqual(expected.data(), m2.data(), kProofLength);
}

}  // namespace srpclient
