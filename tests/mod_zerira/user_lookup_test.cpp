// The module's SRP lookups: the stored verifier text taken apart and put into a session, and
// the anonymous verifier.
#include "user_lookup.h"
#include "common/text_encoding.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base64.h"
#include "entropy_scratch.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp_groups.h"

namespace {

using zerira_test::base64Text;

using Bytes = std::vector<unsigned char>;

const Bytes kSalt = {0xfb, 0xff, 0xbf, 0x01, 0x02, 0x03, 0x04, 0x05,
                     0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d};  // base64 starts "+/+/"
const Bytes kVerifier = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11};
const std::string kSaltText = base64Text(kSalt);
const std::string kVerifierText = base64Text(kVerifier);

std::string stored(const std::string& prefix, const std::string& index) {
  return prefix + kSaltText + "$" + kVerifierText + "$" + index;
}

TEST(StoredVerifierTextTest, ParseCases) {
  std::string urlSafeSalt = kSaltText;
  urlSafeSalt.replace(0, 4, "-_-_");
  struct {
    const char* what;
    std::string text;
    int result;
    int32_t group;
  } const cases[] = {
      {"index 4", stored("xyz", "4"), 0, 4},
      {"index 0", stored("abc", "0"), 0, 0},
      {"index 5", stored("abc", "5"), -1, -1},
      {"index -1", stored("abc", "-1"), -1, -1},
      {"empty index reads as 0", stored("abc", ""), 0, 0},
      {"characters after the digits are ignored", stored("abc", "3xyz"), 0, 3},
      {"leading blank and sign as atoi reads them", stored("abc", " +2"), 0, 2},
      {"an index that only wraps into range", stored("abc", "4294967300"), -1, -1},
      {"an index far beyond long", stored("abc", "99999999999999999999999"), -1, -1},
      {"a third $", stored("abc", "4$"), -1, -1},
      {"a third $ with text after it", stored("abc", "4$1"), -1, -1},
      {"$ among the first three characters is not counted", stored("$$$", "1"), 0, 1},
      {"$ as the third character is not counted", stored("ab$", "2"), 0, 2},
      {"empty text", "", -1, -1},
      {"two characters", "ab", -1, -1},
      {"three characters only", "abc", -1, -1},
      {"no $ after the prefix", "abc" + kSaltText, -1, -1},
      {"only one $", "abc" + kSaltText + "$" + kVerifierText, -1, -1},
      {"empty salt", "abc$" + kVerifierText + "$1", -1, -1},
      {"empty verifier", "abc" + kSaltText + "$$1", -1, -1},
      {"salt not base64", "abcQUJ$" + kVerifierText + "$1", -1, -1},
      {"verifier not base64", "abc" + kSaltText + "$QU JD$1", -1, -1},
      {"salt in the URL-safe alphabet", "abc" + urlSafeSalt + "$" + kVerifierText + "$1", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredVerifier parsed;
    ASSERT_EQ(parseStoredVerifierText(c.text.c_str(), &parsed), c.result);
    EXPECT_EQ(parsed.groupIndex, c.group);
    if (c.result == 0) {
      EXPECT_EQ(Bytes(parsed.salt, parsed.salt + parsed.saltLength), kSalt);
      EXPECT_EQ(Bytes(parsed.verifier, parsed.verifier + parsed.verifierLength), kVerifier);
    } else {
      EXPECT_EQ(parsed.salt, nullptr);
      EXPECT_EQ(parsed.verifier, nullptr);
    }
    releaseStoredVerifier(&parsed);
  }
  StoredVerifier parsed;
  EXPECT_EQ(parseStoredVerifierText(nullptr, &parsed), -1);
}

TEST(StoredVerifierTextTest, FindDollar) {
  const char text[] = "ab$c$";
  EXPECT_EQ(_findDollar(text), text + 2);
  EXPECT_EQ(_findDollar(text + 3), text + 4);
  const char none[] = "abc";
  EXPECT_EQ(_findDollar(none), none + 3);
}

// An SRP-6a session with its user name set, and the lookup object the login step builds.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildSrpGroups();
    session_ = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override { freeSrpSession(session_); }

  static CryptoPP::Integer number(const unsigned char* bytes, int32_t length) {
    return CryptoPP::Integer(bytes, length);
  }

  SrpSession* session_ = nullptr;
  int32_t groupIndex_ = -1;
  SrpServerLookup lookup_{nullptr, &groupIndex_};
};

TEST_F(LookupTest, StoredTextFillsTheSession) {
  ASSERT_EQ(setSrpUsername(session_, "alice"), 0);
  ASSERT_EQ(_lookupVerifierText(&lookup_, session_, stored("$$$", "3").c_str()), 0);
  EXPECT_EQ(groupIndex_, 3);
  const SrpGroup& group = srpGroups[3];
  EXPECT_EQ(*session_->modulus, number(group.modulusBytes, group.modulusLength));
  EXPECT_EQ(*session_->generator, CryptoPP::Integer(5));
  ASSERT_NE(session_->salt, nullptr);
  EXPECT_EQ(Bytes(session_->salt->data, session_->salt->data + session_->salt->length), kSalt);
  EXPECT_EQ(*session_->verifier, number(kVerifier.data(), kVerifier.size()));
  CountedString* b = nullptr;
  EXPECT_EQ(generateServerPublic(session_, &b), 0);
  releaseCountedString(b);
}

TEST_F(LookupTest, MalformedTextOrRefusedGroupLeavesNoIndex) {
  ASSERT_EQ(setSrpUsername(session_, "alice"), 0);
  EXPECT_EQ(_lookupVerifierText(&lookup_, session_, stored("abc", "5").c_str()), -1);
  EXPECT_EQ(groupIndex_, -1);
  EXPECT_EQ(session_->verifier, nullptr);

  const int saved = minModulusBits();
  setMinModulusBits(2048);
  EXPECT_EQ(_lookupVerifierText(&lookup_, session_, stored("abc", "1").c_str()), -1);
  setMinModulusBits(saved);
  EXPECT_EQ(groupIndex_, -1);
  EXPECT_EQ(session_->verifier, nullptr);
}

TEST_F(LookupTest, AnonymousVerifierIsThatOfTheEmptyUserAndPassword) {
  std::set<int32_t> groupsSeen;
  std::set<Bytes> salts;
  // 200 draws miss one of five equally likely groups with a chance of about 1e-19.
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    freeSrpSession(session_);
    session_ = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(setSrpUsername(session_, ""), 0);
    groupIndex_ = -1;
    ASSERT_EQ(_lookupAnonymous(&lookup_, session_, session_->username), 0);
    ASSERT_GE(groupIndex_, 0);
    ASSERT_LT(groupIndex_, kSrpGroupCount);
    groupsSeen.insert(groupIndex_);

    ASSERT_NE(session_->salt, nullptr);
    ASSERT_EQ(session_->salt->length, 16);
    const Bytes salt(session_->salt->data, session_->salt->data + 16);
    salts.insert(salt);

    const SrpGroup& group = srpGroups[groupIndex_];
    const CryptoPP::Integer n = number(group.modulusBytes, group.modulusLength);
    const CryptoPP::Integer g = number(group.generatorBytes, group.generatorLength);
    EXPECT_EQ(*session_->modulus, n);
    EXPECT_EQ(*session_->generator, g);

    unsigned char inner[20];
    unsigned char x[20];
    CryptoPP::SHA1().CalculateDigest(inner, reinterpret_cast<const unsigned char*>(":"), 1);
    CryptoPP::SHA1 hash;
    hash.Update(salt.data(), salt.size());
    hash.Update(inner, sizeof inner);
    hash.Final(x);
    ASSERT_NE(session_->verifier, nullptr);
    EXPECT_EQ(*session_->verifier, a_exp_b_mod_c(g, number(x, sizeof x), n));
  }
  EXPECT_EQ(groupsSeen.size(), 5u);
  EXPECT_EQ(salts.size(), 200u);
}

TEST_F(LookupTest, LookupsNeedTheGroups) {
  _destroySrpGroups();
  ASSERT_EQ(setSrpUsername(session_, ""), 0);
  EXPECT_EQ(_lookupAnonymous(&lookup_, session_, session_->username), -1);
  EXPECT_EQ(_lookupVerifierText(&lookup_, session_, stored("abc", "1").c_str()), -1);
  EXPECT_EQ(groupIndex_, -1);
  buildSrpGroups();
}

}  // namespace
