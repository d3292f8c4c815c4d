// The module's five groups: 1024-bit safe primes with the generators 11, 17, 5, 5 and 5.
#include "srp_groups.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base64.h"
#include "srp/group_cache.h"

namespace {

TEST(SrpGroupsTest, DecodeToSafePrimesAndTheirGenerators) {
  buildSrpGroups();
  ASSERT_NE(srpGroups, nullptr);
  const int generators[kSrpGroupCount] = {11, 17, 5, 5, 5};
  for (int i = 0; i < kSrpGroupCount; ++i) {
    SCOPED_TRACE(i);
    const SrpGroup& group = srpGroups[i];
    EXPECT_EQ(group.modulusText, kSrpGroupTexts[i].modulus);
    EXPECT_EQ(group.generatorText, kSrpGroupTexts[i].generator);
    ASSERT_EQ(group.modulusLength, 128);
    ASSERT_EQ(group.generatorLength, 1);
    EXPECT_EQ(group.generatorBytes[0], generators[i]);

    CryptoPP::Integer n(group.modulusBytes, group.modulusLength);
    EXPECT_EQ(n.BitCount(), 1024u);
    EXPECT_TRUE(CryptoPP::IsPrime(n));
    EXPECT_TRUE(CryptoPP::IsPrime((n - 1) / 2));

    char* text = encodeBase64(group.modulusBytes, group.modulusLength);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, kSrpGroupTexts[i].modulus);
    releaseBase64Buffer(text);
  }
  const SrpGroup* first = srpGroups;
  buildSrpGroups();
  EXPECT_EQ(srpGroups, first);
}

TEST(SrpGroupsTest, GroupTextDecoding) {
  struct {
    const char* text;
    int32_t length;
  } const cases[] = {{"BQ==", 1}, {"QUJD", 3}, {"QUJ", -1}, {"Q=JD", -1}, {"-_-_", -1}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char* bytes = nullptr;
    int32_t length = 99;
    _decodeGroupText(c.text, &bytes, &length);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(length, c.length);
    delete[] bytes;
  }
  SrpGroup broken("not base64!", "BQ==");
  EXPECT_EQ(broken.modulusLength, -1);
  EXPECT_EQ(broken.generatorLength, 1);
}

TEST(SrpGroupsTest, DestroyAndRebuild) {
  buildSrpGroups();
  _destroySrpGroups();
  EXPECT_EQ(srpGroups, nullptr);
  _destroySrpGroups();
  buildSrpGroups();
  ASSERT_NE(srpGroups, nullptr);
  EXPECT_EQ(srpGroups[4].modulusLength, 128);
}

}  // namespace

TEST(SrpGroupsTest, RegisteredGroupsAreKnownToTheEngine) {
  buildSrpGroups();
  _registerSrpGroupsWithEngine();
  for (int i = 0; i < kSrpGroupCount; ++i) {
    SCOPED_TRACE(i);
    CryptoPP::Integer n(srpGroups[i].modulusBytes, srpGroups[i].modulusLength);
    CryptoPP::Integer g(srpGroups[i].generatorBytes, srpGroups[i].generatorLength);
    const KnownGroup* known = findKnownGroup(&n, &g);
    ASSERT_NE(nullptr, known);
    EXPECT_EQ(n, known->modulus);
    EXPECT_EQ(g, known->generator);
  }
}
