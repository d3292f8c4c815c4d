// Tests of the SRP-6 and SRP-6a server methods: RFC 5054 known answers and whole exchanges
// against a small independent client.
#include "srp/server.h"

#include <cstring>
#include <string>
#include <vector>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "srp/session.h"
#include "test_support.h"

namespace {

using CryptoPP::Integer;
using srptest::Bytes;
using srptest::concat;
using srptest::fromHex;
using srptest::sha1;
using srptest::textBytes;

using namespace srptest::rfc5054;  // the RFC 5054 known answers

// Reads the bytes as an unsigned big-endian number. Leading zeros are lost, so 02 and 00 02
// compare equal; tests about lengths must compare the bytes.
Integer num(const Bytes& b) {
  return Integer(b.data(), b.size());
}

// MinEncodedSize is 1 for zero, so zero would come out as a single 00 byte. It is turned into an
// empty string here.
Bytes minimal(const Integer& n) {
  Bytes out(n.MinEncodedSize());
  n.Encode(out.data(), out.size());
  if (n.IsZero()) {
    out.clear();
  }
  return out;
}

// Encode fills the whole buffer and puts zeros in front: 2 at length 4 is 00 00 00 02. The number
// must fit, as higher bytes would be cut off.
Bytes padded(const Integer& n, size_t length) {
  Bytes out(length);
  n.Encode(out.data(), out.size());
  return out;
}

// Pads the bytes as they were sent, without going through a number. b may not be longer than
// length, since the unsigned subtraction would wrap.
Bytes padLeft(const Bytes& b, size_t length) {
  Bytes out(length - b.size(), 0);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Goes by the stored length and not by a terminator, because the values are binary and may contain
// zero bytes. s must not be null.
Bytes stringBytes(const CountedString* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s->data);
  return Bytes(p, p + s->length);
}

// The client side of the exchange, written out from the protocol independently of the engine
// (it hashes with Crypto++'s SHA1).
struct Client {
  bool padded6a = true;  // SRP-6a: k = H(N | PAD(g)), u over PAD(A) | PAD(B); SRP-6: k = 3
  Bytes nBytes = fromHex(kModulusHex);
  Bytes gBytes = fromHex(kGeneratorHex);
  Bytes salt = fromHex(kSaltHex);
  Bytes user = textBytes(kUser);
  Bytes password = textBytes(kPassword);
  Integer a = num(fromHex(kSecretAHex));
  // Hashed at the very end of the full proof and left out of the short one. open() passes it to
  // the server as well, so a test that wants the two sides to disagree changes it after open().
  Bytes extra;
  // Filled by start() and finish().
  Bytes publicA;  // A as sent
  Bytes key;
  Bytes fullProof;
  Bytes shortProof;
  Integer premaster;

  Integer n() const { return num(nBytes); }
  Integer g() const { return num(gBytes); }
  size_t nLength() const { return nBytes.size(); }

  // For SRP-6a, N is hashed as it is and g is padded to the length of N, so the generator 02
  // enters as zeros followed by 02.
  Integer multiplier() const {
    return padded6a ? num(sha1(concat({minimal(n()), padded(g(), nLength())}))) : Integer(3);
  }
  // x = H(salt | H(user ":" password)). The client works it out afresh, while the server is given
  // just g^x mod N.
  Integer x() const {
    return num(sha1(concat({salt, sha1(concat({user, textBytes(":"), password}))})));
  }
  Integer verifier() const { return a_exp_b_mod_c(g(), x(), n()); }

  // A = g^a mod N in minimal bytes, unless the caller sends other bytes.
  void start() { publicA = minimal(a_exp_b_mod_c(g(), a, n())); }

  // Needs publicA, set by start() or by the test itself, and the bytes of B exactly as the server
  // sent them, since the proofs hash those bytes.
  void finish(const Bytes& publicB) {
    const Bytes uInput = padded6a
                             ? concat({padLeft(publicA, nLength()), padLeft(publicB, nLength())})
                             : concat({publicA, publicB});
    const Integer u = num(sha1(uInput));
    const Integer B = num(publicB);
    // B is k*v + g^b, so taking k*g^x away leaves g^b. The difference may be negative before the
    // reduction; Crypto++ gives a remainder from 0 to N - 1 for a positive modulus.
    const Integer base = (B - multiplier() * a_exp_b_mod_c(g(), x(), n())) % n();
    // (g^b)^(a + u*x) equals the server's (A * v^u)^b, which is why both sides reach the same
    // premaster without sharing a or b.
    premaster = a_exp_b_mod_c(base, a + u * x(), n());
    const Bytes s = minimal(premaster);
    // One SHA-1 gives 20 bytes, so the key joins two of them, over the premaster followed by a
    // four-byte counter of 0 and then 1: 40 bytes in all.
    key = concat({sha1(concat({s, Bytes{0, 0, 0, 0}})), sha1(concat({s, Bytes{0, 0, 0, 1}}))});
    Bytes hashNg = sha1(nBytes);
    const Bytes hashG = sha1(gBytes);
    for (size_t i = 0; i < hashNg.size(); ++i) {
      hashNg[i] ^= hashG[i];
    }
    // The full form binds the group, user, salt, both public values, the key and the extra data.
    // The short form below covers no more than B and the key.
    fullProof = sha1(concat({hashNg, sha1(user), salt, publicA, publicB, key, extra}));
    shortProof = sha1(concat({publicB, key}));
  }
  // The server's answer has to match the form the client used: the full one includes the client's
  // proof, the short one does not. Both need finish() to have run.
  Bytes fullServerProof() const { return sha1(concat({publicA, fullProof, key})); }
  Bytes shortServerProof() const { return sha1(concat({publicA, key})); }
};

// Supplies the server secret through the test seam for one test, and records the count asked.
Bytes injectedSecret;
int requestedSecretBytes = 0;

// The seam takes a plain function, which cannot carry data of its own, so the secret and the count
// pass through the two variables above. A short secret is filled up with zeros behind it: {1}
// asked for 32 bytes gives 01 and 31 zeros.
void injectSecret(unsigned char* buffer, int count) {
  requestedSecretBytes = count;
  for (int i = 0; i < count; ++i) {
    buffer[i] =
        i < static_cast<int>(injectedSecret.size()) ? injectedSecret[static_cast<size_t>(i)] : 0;
  }
}

// A failing generator: leaves the buffer as it was.
void writeNothing(unsigned char*, int) {}

class SrpServer : public ::testing::Test {
 protected:
  // The secret source outlives the fixture object, so it is reset here; a later test would
  // otherwise draw this test's bytes.
  void TearDown() override {
    setSrpSecretSourceForTesting(nullptr);
    close();
  }

  // Tests that loop over cases call this between them and TearDown calls it once more. Setting the
  // pointers to null keeps the second call from releasing the same objects twice.
  void close() {
    if (session_ != nullptr) {
      freeSrpSession(session_);
    }
    releaseCountedString(publicB_);
    clearReleaseCountedString(key_);
    releaseCountedString(proof_);
    session_ = nullptr;
    publicB_ = key_ = proof_ = nullptr;
  }

  // Must come before open(), which already draws b when it generates B.
  void useSecret(const Bytes& b) {
    injectedSecret = b;
    setSrpSecretSourceForTesting(injectSecret);
  }

  // A session for the client's user, group, salt and verifier, with B generated.
  void open(const Client& client, const SrpServerMethod* method = srp6aServerMethod()) {
    // The order matters: generating B comes last because it needs the group and the verifier, and
    // the extra data is in place before any key step.
    session_ = newSrpSession(method);
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(
        setSrpUsernameBytes(session_, client.user.data(), static_cast<int>(client.user.size())), 0);
    ASSERT_EQ(setSrpParams(session_, client.nBytes.data(), static_cast<int>(client.nBytes.size()),
                           client.gBytes.data(), static_cast<int>(client.gBytes.size()),
                           client.salt.data(), static_cast<int>(client.salt.size())),
              0);
    const Bytes v = minimal(client.verifier());
    ASSERT_EQ(setSrpVerifier(session_, v.data(), static_cast<int>(v.size())), 0);
    if (!client.extra.empty()) {
      ASSERT_EQ(
          appendSrpExtraData(session_, client.extra.data(), static_cast<int>(client.extra.size())),
          0);
    }
    ASSERT_EQ(generateServerPublic(session_, &publicB_), 0);
  }

  // Repeated calls hand over the same key_, so a second key step meets the string left by the
  // first.
  int key(const Bytes& publicA) {
    return computeSessionKey(session_, &key_, publicA.data(), static_cast<int>(publicA.size()));
  }

  int verify(const Bytes& proof) {
    return verifyClientProof(session_, proof.data(), static_cast<int>(proof.size()));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If there is no
  // proof the result is empty, so the caller's comparison fails and no null pointer is read.
  Bytes serverProofBytes() {
    EXPECT_EQ(serverProof(session_, &proof_), 0);
    return proof_ == nullptr ? Bytes{} : stringBytes(proof_);
  }

  SrpSession* session_ = nullptr;
  CountedString* publicB_ = nullptr;
  CountedString* key_ = nullptr;
  CountedString* proof_ = nullptr;
};

TEST_F(SrpServer, ReproducesRfc5054KnownAnswers) {
  useSecret(fromHex(kSecretBHex));
  session_ = newSrpSession(srp6aServerMethod());
  ASSERT_NE(session_, nullptr);
  const Bytes n = fromHex(kModulusHex), g = fromHex(kGeneratorHex), s = fromHex(kSaltHex);
  ASSERT_EQ(setSrpUsername(session_, kUser), 0);
  ASSERT_EQ(setSrpParams(session_, n.data(), static_cast<int>(n.size()), g.data(),
                         static_cast<int>(g.size()), s.data(), static_cast<int>(s.size())),
            0);
  ASSERT_EQ(setSrpPasswordString(session_, kPassword), 0);
  // The session keeps x, the number derived from salt, name and password, and not the password
  // text. The verifier follows from it in the same call.
  EXPECT_EQ(*session_->password, num(fromHex(kXHex)));
  EXPECT_EQ(*session_->verifier, num(fromHex(kVerifierHex)));

  ASSERT_EQ(generateServerPublic(session_, &publicB_), 0);
  EXPECT_EQ(requestedSecretBytes, 32);
  EXPECT_EQ(*session_->secret, num(fromHex(kSecretBHex)));
  EXPECT_EQ(stringBytes(publicB_), fromHex(kPublicBHex));
  // The multiplier the engine used: k = (B - g^b) / v mod N.
  const Integer N = num(n);
  // The session is not asked for k; it is solved from the published values. B = k*v + g^b, so
  // subtracting g^b and multiplying by the inverse of v mod N leaves k.
  const Integer used =
      ((num(fromHex(kPublicBHex)) - a_exp_b_mod_c(num(g), num(fromHex(kSecretBHex)), N)) *
       num(fromHex(kVerifierHex)).InverseMod(N)) %
      N;
  EXPECT_EQ(used, num(fromHex(kMultiplierHex)));

  const Bytes publicA = fromHex(kPublicAHex);
  ASSERT_EQ(key(publicA), 0);
  EXPECT_EQ(*session_->scrambler, num(fromHex(kUHex)));
  EXPECT_EQ(*session_->premaster, num(fromHex(kPremasterHex)));
  const Bytes premaster = fromHex(kPremasterHex);
  EXPECT_EQ(stringBytes(key_), concat({sha1(concat({premaster, Bytes{0, 0, 0, 0}})),
                                       sha1(concat({premaster, Bytes{0, 0, 0, 1}}))}));

  // The RFC client completes the exchange with the full-form proof.
  Client client;
  // start() is not called: A is the published value, which belongs to the default secret a of the
  // client.
  client.publicA = publicA;
  client.finish(fromHex(kPublicBHex));
  EXPECT_EQ(client.premaster, num(fromHex(kPremasterHex)));
  ASSERT_EQ(verify(client.fullProof), 0);
  EXPECT_EQ(serverProofBytes(), client.fullServerProof());
}

TEST_F(SrpServer, ProductionSecretComesFromRandomSource) {
  Client client;
  open(client);
  const Integer first = *session_->secret;
  // A 256-bit random number has 200 bits or fewer with a chance of 1 in 2^56, so the lower bound
  // would catch a much shorter draw without failing by accident.
  EXPECT_LE(session_->secret->BitCount(), 256u);
  EXPECT_GT(session_->secret->BitCount(), 200u);
  // Calling again on the same session draws a new b and reuses the out string of the first call.
  ASSERT_EQ(generateServerPublic(session_, &publicB_), 0);
  EXPECT_NE(*session_->secret, first);
}

TEST_F(SrpServer, SecretHas256BitsWhateverTheModulus) {
  const size_t lengths[] = {128, 512};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    useSecret({1});
    // Cleared for each length, so that the 32 recorded in the first round cannot satisfy the check
    // in the second.
    requestedSecretBytes = 0;
    Client client;
    // Not a real SRP group, but enough here, since the test looks at how many secret bytes are
    // requested and not at an exchange.
    client.nBytes = Bytes(length, 0xff);
    SrpSession* session = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(setSrpParams(session, client.nBytes.data(), static_cast<int>(length),
                           client.gBytes.data(), 1, client.salt.data(), 16),
              0);
    const unsigned char v = 5;
    ASSERT_EQ(setSrpVerifier(session, &v, 1), 0);
    ASSERT_EQ(generateServerPublic(session, nullptr), 0);
    EXPECT_EQ(requestedSecretBytes, 32);
    freeSrpSession(session);
  }
}

TEST_F(SrpServer, RefusesZeroSecretAndSetsNoServerValue) {
  // A generator that writes nothing leaves b zero; B would then be k*v mod N.
  for (const SrpServerMethod* method : {srp6aServerMethod(), srp6ServerMethod()}) {
    SCOPED_TRACE(method->name);
    Client client;
    setSrpSecretSourceForTesting(writeNothing);
    session_ = newSrpSession(method);
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(setSrpUsername(session_, kUser), 0);
    ASSERT_EQ(setSrpParams(session_, client.nBytes.data(), static_cast<int>(client.nLength()),
                           client.gBytes.data(), 1, client.salt.data(), 16),
              0);
    const Bytes v = minimal(client.verifier());
    ASSERT_EQ(setSrpVerifier(session_, v.data(), static_cast<int>(v.size())), 0);
    // A reused out string whose old bytes would otherwise become b.
    publicB_ = newCountedStringFromBytes(Bytes(128, 0x77).data(), 128);
    // The source returns nothing, so the value itself is what reveals the failure. The refusal
    // must leave neither secret nor public value in the session, and must empty the out string so
    // its old 128 bytes cannot be taken for B.
    EXPECT_EQ(generateServerPublic(session_, &publicB_), -1);
    EXPECT_EQ(session_->secret, nullptr);
    EXPECT_EQ(session_->publicValue, nullptr);
    EXPECT_EQ(publicB_->length, 0);
    EXPECT_EQ(generateServerPublic(session_, nullptr), -1);
    close();
  }
}

TEST_F(SrpServer, FailedKeyStepLeavesNoKeyToCheckAProofAgainst) {
  Client client;
  client.start();
  open(client);
  ASSERT_EQ(key(client.publicA), 0);
  // This proof is right for the first key. If that key survived the refused second step, the proof
  // would be accepted below.
  client.finish(stringBytes(publicB_));
  // A second, degenerate attempt feeds the hashes again; the first key may not be used.
  EXPECT_EQ(key(Bytes{0}), -1);
  EXPECT_EQ(verify(client.shortProof), -1);
}

TEST_F(SrpServer, AcceptsBothProofFormsWithMatchingServerProof) {
  // Each form gets a new session, because checking a proof uses the key up.
  for (bool shortForm : {true, false}) {
    SCOPED_TRACE(shortForm ? "short" : "full");
    Client client;
    client.start();
    open(client);
    ASSERT_EQ(key(client.publicA), 0);
    client.finish(stringBytes(publicB_));
    EXPECT_EQ(stringBytes(key_), client.key);
    ASSERT_EQ(verify(shortForm ? client.shortProof : client.fullProof), 0);
    EXPECT_EQ(serverProofBytes(), shortForm ? client.shortServerProof() : client.fullServerProof());
    close();
  }
}

TEST_F(SrpServer, RefusesEveryWrongProof) {
  struct Case {
    const char* name;
    bool shortForm;
    int flipAt;  // byte to change, or -1
    int length;  // proof length sent
  };
  std::vector<Case> cases;
  // Two forms with 20 positions each and the three length cases make 43 cases.
  for (int i = 0; i < 20; ++i) {
    cases.push_back({"short form, one byte wrong", true, i, 20});
    cases.push_back({"full form, one byte wrong", false, i, 20});
  }
  cases.push_back({"short form cut", true, -1, 19});
  cases.push_back({"full form cut", false, -1, 19});
  cases.push_back({"empty", true, -1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.flipAt));
    // A refused proof uses up the key, so a shared session would refuse the later cases whatever
    // they contained.
    Client fresh;
    fresh.start();
    open(fresh);
    ASSERT_EQ(key(fresh.publicA), 0);
    fresh.finish(stringBytes(publicB_));
    Bytes proof = c.shortForm ? fresh.shortProof : fresh.fullProof;
    if (c.flipAt >= 0) {
      proof[static_cast<size_t>(c.flipAt)] ^= 0x01;
    }
    // Cuts the proof to 19 or 0 bytes in the length cases and changes nothing where the length is
    // 20.
    proof.resize(static_cast<size_t>(c.length));
    EXPECT_EQ(verify(proof), -1);
    close();
  }
}

TEST_F(SrpServer, ChecksAProofOnlyOnceAndOnlyAfterTheKey) {
  Client client;
  client.start();
  open(client);
  // Before the key step the hashes lack K; nothing may be accepted from them.
  const Bytes withoutKey = sha1(stringBytes(publicB_));
  EXPECT_EQ(verify(withoutKey), -1);
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  Bytes wrong = client.fullProof;
  wrong[0] ^= 0x80;
  EXPECT_EQ(verify(wrong), -1);
  // A failed attempt used the key up; even the right proof is now refused.
  EXPECT_EQ(verify(client.fullProof), -1);
}

TEST_F(SrpServer, RefusesClientValueLongerThanModulusAndChangesNothing) {
  Client client;
  client.start();
  open(client);
  // The extra zero in front leaves the number unchanged, so the value is refused for its length
  // alone.
  const Bytes tooLong = concat({Bytes{0}, padLeft(client.publicA, client.nLength())});
  EXPECT_EQ(key(tooLong), -1);
  EXPECT_EQ(session_->premaster, nullptr);
  // Nothing was fed: the same session still completes the exchange.
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  EXPECT_EQ(verify(client.fullProof), 0);
}

TEST_F(SrpServer, RefusesDegenerateClientValues) {
  // With v = 1 the product A * v^u mod N is just A mod N, whatever u is. A product of 0, 1 or N -
  // 1 stays within 0, 1 and N - 1 when raised to b, so the premaster could be told without knowing
  // b.
  const Integer N = num(fromHex(kModulusHex));
  const size_t n = fromHex(kModulusHex).size();
  struct Case {
    const char* name;
    Bytes publicA;
    bool unitVerifier;  // v = 1, so that A * v^u mod N is A mod N
  };
  const Case cases[] = {
      {"A empty", {}, false},
      {"A = 0", {0}, false},
      {"A = 0, padded", Bytes(n, 0), false},
      {"A = N", fromHex(kModulusHex), false},
      {"product 1", {1}, true},
      {"product 1 from N + 1", minimal(N + 1), true},
      {"product N - 1", minimal(N - 1), true},
      {"product 0 from A = N with v = 1", fromHex(kModulusHex), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    SrpSession* session = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(setSrpUsername(session, kUser), 0);
    ASSERT_EQ(setSrpParams(session, client.nBytes.data(), static_cast<int>(n), client.gBytes.data(),
                           1, client.salt.data(), 16),
              0);
    const Bytes v = c.unitVerifier ? Bytes{1} : minimal(client.verifier());
    ASSERT_EQ(setSrpVerifier(session, v.data(), static_cast<int>(v.size())), 0);
    ASSERT_EQ(generateServerPublic(session, nullptr), 0);
    CountedString* k = nullptr;
    EXPECT_EQ(computeSessionKey(session, &k, c.publicA.data(), static_cast<int>(c.publicA.size())),
              -1);
    // The out pointer must stay null and the session must hold no premaster, so a refusal leaves
    // nothing that could pass for a key.
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(session->premaster, nullptr);
    // Without a key no proof passes, not even H(B), all the short-form hash then holds.
    const Bytes guess = sha1(minimal(*session->publicValue));
    EXPECT_EQ(verifyClientProof(session, guess.data(), 20), -1);
    freeSrpSession(session);
  }
}

TEST_F(SrpServer, PadsShortClientValueForScramblerOnly) {
  // a = 1 gives A = g = 02, one byte: u hashes PAD(A), the proofs hash the byte as sent.
  Client client;
  client.a = Integer(1);
  client.start();
  ASSERT_EQ(client.publicA, Bytes{2});
  open(client);
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  // Worked out here again and not taken from the client: A is the single byte 02, padded with
  // zeros to the length of N, while B is padded as well in case it came out short.
  const Bytes u = sha1(concat({padLeft(client.publicA, client.nLength()),
                               padLeft(stringBytes(publicB_), client.nLength())}));
  EXPECT_EQ(*session_->scrambler, num(u));
  EXPECT_EQ(stringBytes(key_), client.key);
  EXPECT_EQ(verify(client.fullProof), 0);
}

TEST_F(SrpServer, AcceptsFullLengthClientValueAboveModulus) {
  // A + N still fits in nN bytes; the product reduces it.
  Client client;
  client.a = Integer(1);
  // N + 2 is the same as g mod N, so a = 1 still fits and the client can finish. It is set by hand
  // because start() would give the reduced value 02.
  client.publicA = minimal(Integer(2) + client.n());
  // Guards the premise of the test: if the sum spilled into one more byte, it would be refused for
  // its length.
  ASSERT_EQ(client.publicA.size(), client.nLength());
  open(client);
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  EXPECT_EQ(stringBytes(key_), client.key);
  EXPECT_EQ(verify(client.shortProof), 0);
}

TEST_F(SrpServer, ExtraDataEntersFullProofOnly) {
  struct Case {
    bool shortForm;
    bool clientHashesExtra;
    int expected;
  };
  const Case cases[] = {
      {false, true, 0},
      {false, false, -1},
      {true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shortForm) + std::to_string(c.clientHashesExtra));
    Client client;
    // Set before open(), so the server always has the data. Clearing it after the key step makes
    // just the client leave it out.
    client.extra = textBytes("channel binding");
    client.start();
    open(client);
    ASSERT_EQ(key(client.publicA), 0);
    if (!c.clientHashesExtra) {
      client.extra.clear();
    }
    client.finish(stringBytes(publicB_));
    // The full proof fails when one side omits the data, while the short form passes either way
    // because it does not cover it.
    EXPECT_EQ(verify(c.shortForm ? client.shortProof : client.fullProof), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(serverProofBytes(),
                c.shortForm ? client.shortServerProof() : client.fullServerProof());
    }
    close();
  }
}

TEST_F(SrpServer, Srp6UsesMultiplierThreeAndNoPadding) {
  Client client;
  client.padded6a = false;
  client.a = Integer(1);  // A = 02: unpadded in u
  client.start();
  useSecret(fromHex(kSecretBHex));
  open(client, srp6ServerMethod());
  EXPECT_EQ(session_->flags, 1);
  EXPECT_EQ(session_->magic, 28);
  const Integer N = client.n();
  // B = 3*v + g^b mod N, computed from the client's own verifier and the injected secret.
  const Integer expectedB =
      (Integer(3) * client.verifier() + a_exp_b_mod_c(client.g(), num(fromHex(kSecretBHex)), N)) %
      N;
  EXPECT_EQ(num(stringBytes(publicB_)), expectedB);
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  // A goes in as the single byte 02 followed by B as sent. With padding the hash would differ, so
  // this tells the two methods apart.
  EXPECT_EQ(*session_->scrambler, num(sha1(concat({client.publicA, stringBytes(publicB_)}))));
  EXPECT_EQ(stringBytes(key_), client.key);
  EXPECT_EQ(verify(client.fullProof), 0);
  EXPECT_EQ(serverProofBytes(), client.fullServerProof());
}

TEST_F(SrpServer, Srp6aSessionHasItsFlags) {
  session_ = newSrpSession(srp6aServerMethod());
  ASSERT_NE(session_, nullptr);
  EXPECT_EQ(session_->flags, 3);
  EXPECT_EQ(session_->magic, 28);
  EXPECT_STREQ(srp6aServerMethod()->name, "SRP-6a server (qzr)");
  EXPECT_STREQ(srp6ServerMethod()->name, "SRP-6 server (qzr)");
}

TEST_F(SrpServer, ServerProofNeedsAnOutAddress) {
  session_ = newSrpSession(srp6aServerMethod());
  ASSERT_NE(session_, nullptr);
  EXPECT_EQ(serverProof(session_, nullptr), -1);
}

TEST_F(SrpServer, HandsOutMinimalServerValue) {
  // Draw secrets until B's top byte is zero: B then has fewer bytes than N.
  Client client;
  client.start();
  const Integer N = client.n();
  // Does not depend on b, so it is computed once and the loop adds g^b for each attempt.
  const Integer kv = client.multiplier() * client.verifier();
  bool seenShort = false;
  for (uint32_t attempt = 1; attempt < 5000 && !seenShort; ++attempt) {
    Bytes b(32, 0);
    // The attempt number fills the last four bytes, highest first: 300 puts 01 and 2c into bytes
    // 30 and 31. The fixed 5a in the first byte keeps b long. The secrets are the same in every
    // run, so the outcome is too.
    b[28] = static_cast<unsigned char>(attempt >> 24);
    b[29] = static_cast<unsigned char>(attempt >> 16);
    b[30] = static_cast<unsigned char>(attempt >> 8);
    b[31] = static_cast<unsigned char>(attempt);
    b[0] = 0x5a;
    useSecret(b);
    const Integer B = (kv + a_exp_b_mod_c(client.g(), num(b), N)) % N;
    // B is predicted with the client's arithmetic, and a session is opened just for the attempt
    // that gives a short one.
    if (B.MinEncodedSize() >= client.nLength()) {
      continue;
    }
    seenShort = true;
    open(client);
    EXPECT_EQ(stringBytes(publicB_), minimal(B));
    ASSERT_EQ(key(client.publicA), 0);
    client.finish(stringBytes(publicB_));
    EXPECT_EQ(verify(client.fullProof), 0);
  }
  // Without this the test would pass with nothing checked if no attempt gave a short B.
  EXPECT_TRUE(seenShort);
}

TEST_F(SrpServer, GivesNoServerProofWithoutAnAcceptedClientProof) {
  struct Case {
    const char* label;
    bool keyStep;
    bool refusedProof;
  };
  const Case cases[] = {
      {"before the key step", false, false},
      {"after the key step, before a proof", true, false},
      {"after a refused proof", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Client client;
    client.start();
    open(client);
    if (c.keyStep) {
      ASSERT_EQ(key(client.publicA), 0);
      client.finish(stringBytes(publicB_));
    }
    // Relies on the key step above, since shortProof is empty until finish() has run.
    if (c.refusedProof) {
      Bytes wrong = client.shortProof;
      wrong[5] ^= 0x10;
      ASSERT_EQ(verify(wrong), -1);
    }
    EXPECT_EQ(serverProof(session_, &proof_), -1);
    EXPECT_EQ(proof_, nullptr);
    close();
  }
}

TEST_F(SrpServer, NewKeyStepWithdrawsTheServerProofOfTheLastKey) {
  Client client;
  client.start();
  open(client);
  ASSERT_EQ(key(client.publicA), 0);
  client.finish(stringBytes(publicB_));
  ASSERT_EQ(verify(client.shortProof), 0);
  // Shows that a server proof was to be had before the new key step, so the refusal below comes
  // from that step.
  EXPECT_EQ(serverProofBytes(), client.shortServerProof());
  // Another A starts a new key; the proof accepted for the old one says nothing about it.
  EXPECT_EQ(key(client.publicA), 0);
  // A separate pointer is used because proof_ already holds the first proof and could not show
  // that nothing was handed out.
  CountedString* again = nullptr;
  EXPECT_EQ(serverProof(session_, &again), -1);
  EXPECT_EQ(again, nullptr);
}

}  // namespace
