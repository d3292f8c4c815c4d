// Client side of SRP-6a with SHA-1, as the module's login server expects it: k = H(N | PAD(g)),
// x = H(s | H(I ":" P)), u = H(PAD(A) | PAD(B)), S = (B - k g^x)^(a + u x) mod N, the 40-byte
// key K = H(S | 00000000) | H(S | 00000001) over S's minimal bytes, the full-form proof
// M1 = H(H(N) xor H(g) | H(I) | s | A | B | K) and the server proof M2 = H(A | M1 | K).
// Numbers are unsigned big-endian; A, B, N and g are hashed in their minimal bytes.
#pragma once

#include <cryptopp/integer.h>

#include <string>
#include <vector>

namespace srpclient {

using Bytes = std::vector<unsigned char>;

/// Length of the session key K and of the proofs.
constexpr size_t kKeyLength = 40;
constexpr size_t kProofLength = 20;

/// Modulus N and generator g of a group.
struct Group {
  CryptoPP::Integer modulus;
  CryptoPP::Integer generator;
};

/// SHA-1 of `data`.
Bytes sha1(const Bytes& data);
/// A number's big-endian bytes without leading zeros (none for zero).
Bytes minimalBytes(const CryptoPP::Integer& value);
/// A number's big-endian bytes left-padded with zeros to `length` bytes (at least its minimal
/// bytes).
Bytes paddedBytes(const CryptoPP::Integer& value, size_t length);
/// The number of big-endian bytes.
CryptoPP::Integer toInteger(const Bytes& bytes);

/// k = H(N | PAD(g)).
CryptoPP::Integer multiplier(const Group& group);
/// x = H(s | H(I ":" P)).
CryptoPP::Integer privateKey(const Bytes& salt, const std::string& user,
                             const std::string& password);
/// v = g^x mod N.
CryptoPP::Integer verifier(const Group& group, const CryptoPP::Integer& x);
/// A = g^a mod N.
CryptoPP::Integer clientPublic(const Group& group, const CryptoPP::Integer& a);
/// u = H(PAD(A) | PAD(B)).
CryptoPP::Integer scrambler(const Group& group, const CryptoPP::Integer& A,
                            const CryptoPP::Integer& B);
/// S = (B - k g^x)^(a + u x) mod N.
CryptoPP::Integer premaster(const Group& group, const CryptoPP::Integer& B,
                            const CryptoPP::Integer& x, const CryptoPP::Integer& a,
                            const CryptoPP::Integer& u);
/// K = H(S | 00 00 00 00) | H(S | 00 00 00 01), S in minimal bytes: 40 bytes.
Bytes sessionKey(const CryptoPP::Integer& S);
/// M1 = H(H(N) xor H(g) | H(I) | s | A | B | K).
Bytes clientProof(const Group& group, const std::string& user, const Bytes& salt,
                  const CryptoPP::Integer& A, const CryptoPP::Integer& B, const Bytes& key);
/// M2 = H(A | M1 | K).
Bytes serverProof(const CryptoPP::Integer& A, const Bytes& m1, const Bytes& key);

/// One client exchange: draw a, send A, take the salt and B, send M1, check M2.
class Exchange {
 public:
  /// Keeps a copy of the password, wiped when the exchange is destroyed.
  Exchange(Group group, std::string user, const std::string& password);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// Draws a secret a of 256 bits and gives A's minimal bytes.
  Bytes start();
  /// As start, with a given secret (known-answer tests).
  Bytes startWith(const CryptoPP::Integer& a);

  /// Takes the server's salt and B and computes u, S, K and M1. False, with nothing computed,
  /// when B mod N is 0 or u is 0 (the exchange must then be abandoned), or before start.
  bool respond(const Bytes& salt, const Bytes& serverPublic);

  /// The client value A (minimal bytes).
  const Bytes& publicValue() const { return publicBytes_; }
  /// K and M1, after a successful respond.
  const Bytes& key() const { return key_; }
  const Bytes& proof() const { return proof_; }
  /// Whether the server's M2 is H(A | M1 | K) (compared in constant time); false before respond.
  bool verifyServer(const Bytes& m2) const;

 private:
  Group group_;
  std::string user_;
  std::string password_;
  CryptoPP::Integer secret_;
  CryptoPP::Integer public_;
  Bytes publicBytes_;
  Bytes key_;
  Bytes proof_;
};

}  // namespace srpclient
