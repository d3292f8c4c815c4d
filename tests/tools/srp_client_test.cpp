// The SRP-6a client: RFC 5054 known answers, and whole exchanges against the engine's server
// side on the module's five groups.
#include "srp_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../mod_zerira/entropy_scratch.h"
#include "base64.h"
#include "srp/cstr.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp_groups.h"
#include "user_lookup.h"

namespace {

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
namespace rfc5054 {
constexpr char kN[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692"
    "C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566"
    "660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3";
constexpr char kG[] = "02";
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "password123";
constexpr char kSalt[] = "BEB25379D1A8581EB5A727673A2441EE";
constexpr char kK[] = "7556AA045AEF2CDD07ABAF0F665C3E818913186F";
constexpr char kX[] = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
constexpr char kV[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729F"
    "DC59F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2"
    "B9DA6E04E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";
constexpr char kSecretA[] = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
constexpr char kSecretB[] = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
constexpr char kA[] =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF"
    "1B6E0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F"
    "66615261EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B";
constexpr char kB[] =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F"
    "99D9B681CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F3"
    "88838E7A00030B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58";
constexpr char kU[] = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
constexpr char kS[] =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67"
    "809F0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F"
    "10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A";
}  // namespace rfc5054

Group rfcGroup() {
  return Group{hex(rfc5054::kN), hex(rfc5054::kG)};
}

TEST(SrpClientTest, Rfc5054KnownAnswers) {
  const Group group = rfcGroup();
  const Bytes salt = hexBytes(rfc5054::kSalt);
  EXPECT_EQ(srpclient::multiplier(group), hex(rfc5054::kK));
  const CryptoPP::Integer x = srpclient::privateKey(salt, rfc5054::kUser, rfc5054::kPassword);
  EXPECT_EQ(x, hex(rfc5054::kX));
  EXPECT_EQ(srpclient::verifier(group, x), hex(rfc5054::kV));
  const CryptoPP::Integer a = hex(rfc5054::kSecretA);
  EXPECT_EQ(srpclient::clientPublic(group, a), hex(rfc5054::kA));
  EXPECT_EQ(srpclient::scrambler(group, hex(rfc5054::kA), hex(rfc5054::kB)), hex(rfc5054::kU));
  EXPECT_EQ(srpclient::premaster(group, hex(rfc5054::kB), x, a, hex(rfc5054::kU)),
            hex(rfc5054::kS));
}

TEST(SrpClientTest, KeyAndProofForms) {
  const CryptoPP::Integer s = hex(rfc5054::kS);
  const Bytes sBytes = hexBytes(rfc5054::kS);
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
  const Bytes salt = hexBytes(rfc5054::kSalt);
  EXPECT_FALSE(exchange.respond(salt, hexBytes(rfc5054::kB)));  // before start
  exchange.startWith(hex(rfc5054::kSecretA));
  EXPECT_FALSE(exchange.respond(salt, Bytes()));
  EXPECT_FALSE(exchange.respond(salt, Bytes{0}));
  EXPECT_FALSE(exchange.respond(salt, hexBytes(rfc5054::kN)));
  const CryptoPP::Integer twiceN = hex(rfc5054::kN) * 2;
  EXPECT_FALSE(exchange.respond(salt, srpclient::minimalBytes(twiceN)));
  EXPECT_TRUE(exchange.key().empty());
  EXPECT_TRUE(exchange.respond(salt, hexBytes(rfc5054::kB)));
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
  injected = hexBytes(rfc5054::kSecretB);
  setSrpSecretSourceForTesting(injectSecret);
  ServerSide server;
  const Bytes n = hexBytes(rfc5054::kN), g = hexBytes(rfc5054::kG);
  const Bytes salt = hexBytes(rfc5054::kSalt), v = hexBytes(rfc5054::kV);
  ASSERT_EQ(setSrpUsername(server.session(), rfc5054::kUser), 0);
  ASSERT_EQ(setSrpParams(server.session(), n.data(), static_cast<int>(n.size()), g.data(), 1,
                         salt.data(), static_cast<int>(salt.size())),
            0);
  ASSERT_EQ(setSrpVerifier(server.session(), v.data(), static_cast<int>(v.size())), 0);
  const Bytes b = server.generate();
  setSrpSecretSourceForTesting(nullptr);
  EXPECT_EQ(b, hexBytes(rfc5054::kB));

  srpclient::Exchange client(rfcGroup(), rfc5054::kUser, rfc5054::kPassword);
  const Bytes a = client.startWith(hex(rfc5054::kSecretA));
  EXPECT_EQ(a, hexBytes(rfc5054::kA));
  ASSERT_TRUE(client.respond(salt, b));
  ASSERT_TRUE(server.key(a));
  EXPECT_EQ(client.key(), server.sessionKey());
  EXPECT_EQ(client.key(), srpclient::sessionKey(hex(rfc5054::kS)));
  ASSERT_TRUE(server.verify(client.proof()));
  EXPECT_TRUE(client.verifyServer(server.m2()));
}

Group moduleGroup(int index) {
  const SrpGroup& group = srpGroups[index];
  return Group{CryptoPP::Integer(group.modulusBytes, group.modulusLength),
               CryptoPP::Integer(group.generatorBytes, group.generatorLength)};
}

std::string encode(const Bytes& bytes) {
  char* text = encodeBase64(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::string result = text;
  releaseBase64Buffer(text);
  return result;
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
    const std::string text = "v1:" + encode(salt) + "$" + encode(v) + "$" + std::to_string(index);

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
  const std::string text = "v1:" + encode(salt) + "$" + encode(v) + "$2";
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
