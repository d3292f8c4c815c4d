// The SRP-6a client: RFC 5054 known answers, and whole exchanges against the engine's server
// side on the module's five groups.
#include "srp_client.h"
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../mod_zerira/entropy_scratch.h"
#include "base64.h"
#include "srp/cstr.h"
#include "srp/rfc5054_vectors.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp_groups.h"
#include "user_lookup.h"

namespace {

using zerira_test::base64Text;

using srpclient::Bytes;
using srpclient::Group;

CryptoPP::Integer hex(const char* text) {
  return CryptoPP::Integer((std::string(text) + "h").c_str());
}

Bytes hexBytes(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes bytesOf(const CountedString* string) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(string->data);
  return Bytes(data, data + string->length);
}

// RFC 5054, Appendix B: SHA-1, the 1024-bit group of its Appendix A.
namespace rfc5054 = srptest::rfc5054;

Group rfcGroup() {
  return Group{hex(rfc5054::kModulusHex), hex(rfc5054::kGeneratorHex)};
}

TEST(SrpClientTest, Rfc5054KnownAnswers) {
  const Group group = rfcGroup();
  const Bytes salt = hexBytes(rfc5054::kSaltHex);
  EXPECT_EQ(srpclient::multiplier(group), hex(rfc5054::kMultiplierHex));
  const CryptoPP::Integer x = srpclient::privateKey(salt, rfc5054::kUser, rfc5054::kPassword);
  EXPECT_EQ(x, hex(rfc5054::kXHex));
  EXPECT_EQ(srpclient::verifier(group, x), hex(rfc5054::kVerifierHex));
  const CryptoPP::Integer a = hex(rfc5054::kSecretAHex);
  EXPECT_EQ(srpclient::clientPublic(group, a), hex(rfc5054::kPublicAHex));
  EXPECT_EQ(srpclient::scrambler(group, hex(rfc5054::kPublicAHex), hex(rfc5054::kPublicBHex)),
            hex(rfc5054::kUHex));
  EXPECT_EQ(srpclient::premaster(group, hex(rfc5054::kPublicBHex), x, a, hex(rfc5054::kUHex)),
            hex(rfc5054::kPremasterHex));
}

TEST(SrpClientTest, KeyAndProofForms) {
  const CryptoPP::Integer s = hex(rfc5054::kPremasterHex);
  const Bytes sBytes = hexBytes(rfc5054::kPremasterHex);
  Bytes first = sBytes, second = sBytes;
  first.insert(first.end(), {0, 0, 0, 0});
  second.insert(second.end(), {0, 0, 0, 1});
  Bytes expected = srpclient::sha1(first);
  const Bytes tail = srpclient::sha1(second);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(srpclient::sessionKey(s), expected);
  EXPECT_EQ(srpclient::sessionKey(s).size(), srpclient::kKeyLength);

  EXPECT_EQ(srpclient::minimalBytes(CryptoPP::Integer::Zero()), Bytes());
  EXPECT_EQ(srpclient::paddedBytes(CryptoPP::Integer(258), 4), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(srpclient::paddedBytes(CryptoPP::Integer(258), 1), (Bytes{1, 2}));
}

TEST(SrpClientTest, RefusesDegenerateServerValues) {
  const Group group = rfcGroup();
  srpclient::Exchange exchange(group, rfc5054::kUser, rfc5054::kPassword);
  const Bytes salt = hexBytes(rfc5054::kSaltHex);
  EXPECT_FALSE(exchange.respond(salt, hexBytes(rfc5054::kPublicBHex)));  // before start
  exchange.startWith(hex(rfc5054::kSecretAHex));
  EXPECT_FALSE(exchange.respond(salt, Bytes()));
  EXPECT_FALSE(exchange.respond(salt, Bytes{0}));
  EXPECT_FALSE(exchange.respond(salt, hexBytes(rfc5054::kModulusHex)));
  const CryptoPP::Integer twiceN = hex(rfc5054::kModulusHex) * 2;
  EXPECT_FALSE(exchange.respond(salt, srpclient::minimalBytes(twiceN)));
  EXPECT_TRUE(exchange.key().empty());
  EXPECT_TRUE(exchange.respond(salt, hexBytes(rfc5054::kPublicBHex)));
  EXPECT_EQ(exchange.key().size(), srpclient::kKeyLength);
  EXPECT_FALSE(exchange.verifyServer(Bytes(20, 0)));
}

Bytes injected;
void injectSecret(unsigned char* buffer, int count) {
  std::memset(buffer, 0, count);
  std::memcpy(buffer, injected.data(), std::min<size_t>(count, injected.size()));
}

// The engine's server side of one exchange, step by step.
class ServerSide {
 public:
  ServerSide() : session_(newSrpSession(srp6aServerMethod())) {}
  ~ServerSide() {
    releaseCountedString(b_);
    clearReleaseCountedString(key_);
    releaseCountedString(m2_);
    freeSrpSession(session_);
  }
  SrpSession* session() { return session_; }
  Bytes salt() const { return bytesOf(session_->salt); }
  Bytes generate() {
    EXPECT_EQ(generateServerPublic(session_, &b_), 0);
    return bytesOf(b_);
  }
  bool key(const Bytes& a) {
    return computeSessionKey(session_, &key_, a.data(), static_cast<int>(a.size())) == 0;
  }
  Bytes sessionKey() const { return bytesOf(key_); }
  bool verify(const Bytes& m1) {
    return verifyClientProof(session_, m1.data(), static_cast<int>(m1.size())) == 0;
  }
  Bytes m2() {
    EXPECT_EQ(serverProof(session_, &m2_), 0);
    return bytesOf(m2_);
  }

 private:
  SrpSession* session_;
  CountedString* b_ = nullptr;
  CountedString* key_ = nullptr;
  CountedString* m2_ = nullptr;
};

// Runs the client's half against a prepared server side; both must agree on K, M1 and M2.
void runExchange(ServerSide& server, srpclient::Exchange& client) {
  const Bytes a = client.start();
  const Bytes b = server.generate();
  ASSERT_TRUE(client.respond(server.salt(), b));
  ASSERT_TRUE(server.key(a));
  EXPECT_EQ(client.key(), server.sessionKey());
  ASSERT_TRUE(server.verify(client.proof()));
  EXPECT_TRUE(client.verifyServer(server.m2()));
}

TEST(SrpClientExchangeTest, Rfc5054ExchangeWithTheEngine) {
  injected = hexBytes(rfc5054::kSecretBHex);
  setSrpSecretSourceForTesting(injectSecret);
  ServerSide server;
  const Bytes n = hexBytes(rfc5054::kModulusHex), g = hexBytes(rfc5054::kGeneratorHex);
  const Bytes salt = hexBytes(rfc5054::kSaltHex), v = hexBytes(rfc5054::kVerifierHex);
  ASSERT_EQ(setSrpUsername(server.session(), rfc5054::kUser), 0);
  ASSERT_EQ(setSrpParams(server.session(), n.data(), static_cast<int>(n.size()), g.data(), 1,
                         salt.data(), static_cast<int>(salt.size())),
            0);
  ASSERT_EQ(setSrpVerifier(server.session(), v.data(), static_cast<int>(v.size())), 0);
  const Bytes b = server.generate();
  setSrpSecretSourceForTesting(nullptr);
  EXPECT_EQ(b, hexBytes(rfc5054::kPublicBHex));

  srpclient::Exchange client(rfcGroup(), rfc5054::kUser, rfc5054::kPassword);
  const Bytes a = client.startWith(hex(rfc5054::kSecretAHex));
  EXPECT_EQ(a, hexBytes(rfc5054::kPublicAHex));
  ASSERT_TRUE(client.respond(salt, b));
  ASSERT_TRUE(server.key(a));
  EXPECT_EQ(client.key(), server.sessionKey());
  EXPECT_EQ(client.key(), srpclient::sessionKey(hex(rfc5054::kPremasterHex)));
  ASSERT_TRUE(server.verify(client.proof()));
  EXPECT_TRUE(client.verifyServer(server.m2()));
}

Group moduleGroup(int index) {
  const SrpGroup& group = srpGroups[index];
  return Group{CryptoPP::Integer(group.modulusBytes, group.modulusLength),
               CryptoPP::Integer(group.generatorBytes, group.generatorLength)};
}

TEST(SrpClientExchangeTest, StoredVerifierOnEachModuleGroup) {
  buildSrpGroups();
  for (int index = 0; index < kSrpGroupCount; ++index) {
    SCOPED_TRACE(index);
    const Group group = moduleGroup(index);
    const Bytes salt = {1, 2,  3,  4,  5,  6,  7,  8,
                        9, 10, 11, 12, 13, 14, 15, static_cast<unsigned char>(index)};
    const Bytes v = srpclient::minimalBytes(
        srpclient::verifier(group, srpclient::privateKey(salt, "bob", "s3cret")));
    const std::string text =
        "v1:" + base64Text(salt) + "$" + base64Text(v) + "$" + std::to_string(index);

    ServerSide server;
    int32_t groupIndex = -1;
    SrpServerLookup lookup{nullptr, &groupIndex};
    ASSERT_EQ(setSrpUsername(server.session(), "bob"), 0);
    ASSERT_EQ(_lookupVerifierText(&lookup, server.session(), text.c_str()), 0);
    ASSERT_EQ(groupIndex, index);

    srpclient::Exchange client(group, "bob", "s3cret");
    runExchange(server, client);
  }
}

TEST(SrpClientExchangeTest, WrongPasswordIsRefused) {
  buildSrpGroups();
  const Group group = moduleGroup(2);
  const Bytes salt(16, 7);
  const Bytes v = srpclient::minimalBytes(
      srpclient::verifier(group, srpclient::privateKey(salt, "bob", "s3cret")));
  const std::string text = "v1:" + base64Text(salt) + "$" + base64Text(v) + "$2";
  ServerSide server;
  int32_t groupIndex = -1;
  SrpServerLookup lookup{nullptr, &groupIndex};
  ASSERT_EQ(setSrpUsername(server.session(), "bob"), 0);
  ASSERT_EQ(_lookupVerifierText(&lookup, server.session(), text.c_str()), 0);

  srpclient::Exchange client(group, "bob", "wrong");
  const Bytes a = client.start();
  ASSERT_TRUE(client.respond(server.salt(), server.generate()));
  ASSERT_TRUE(server.key(a));
  EXPECT_NE(client.key(), server.sessionKey());
  EXPECT_FALSE(server.verify(client.proof()));
}

TEST(SrpClientExchangeTest, AnonymousExchangeOnEveryGroup) {
  buildSrpGroups();
  bool seen[kSrpGroupCount] = {};
  // Each round draws a random group; 100 rounds miss one with a chance of about 1e-9.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ServerSide server;
    int32_t groupIndex = -1;
    SrpServerLookup lookup{nullptr, &groupIndex};
    ASSERT_EQ(setSrpUsername(server.session(), ""), 0);
    ASSERT_EQ(_lookupAnonymous(&lookup, server.session(), server.session()->username), 0);
    ASSERT_GE(groupIndex, 0);
    ASSERT_LT(groupIndex, kSrpGroupCount);
    seen[groupIndex] = true;
    srpclient::Exchange client(moduleGroup(groupIndex), "", "");
    runExchange(server, client);
  }
  for (int index = 0; index < kSrpGroupCount; ++index) {
    EXPECT_TRUE(seen[index]) << index;
  }
}

}  // namespace
