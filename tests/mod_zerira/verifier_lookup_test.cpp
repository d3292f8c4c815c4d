// The "/login" lookup on the user database: an unknown user, a user without verifier text, a
// malformed and a good text, and a user made by the qvauth command in the real library.
#include "verifier_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base64.h"
#include "platform/qvauth/library_support.h"
#include "qvauth_fixture.h"
#include "srp/cstr.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp_client.h"
#include "srp_groups.h"
#include "user_lookup.h"

namespace {

// A user database of fixed verifier texts.
class FakeUser final : public qvauth::User {
 public:
  explicit FakeUser(std::string text) : text_(std::move(text)) {}
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    uint32_t left = --count_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  qv::kep::LocaleString GetName() override { return qv::kep::LocaleString("x"); }
  qv::kep::LocaleString GetDigestHash() override { return qv::kep::LocaleString(""); }
  qv::kep::LocaleString GetSrpVerifierText() override {
    return qv::kep::LocaleString(text_.c_str());
  }

 private:
  std::string text_;
  uint32_t count_ = 0;
};

class FakeUsers : public qvauth::UserDatabase {
 public:
  explicit FakeUsers(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t GetUserCount(qv::kep::Status&) override { return static_cast<int32_t>(texts_.size()); }
  qvauth::NameCollection* GetUserNames(qv::kep::Status&) override { return nullptr; }
  qvauth::User* FindUser(const char* name, qv::kep::Status&) override {
    auto found = texts_.find(name);
    return found == texts_.end() ? nullptr : new FakeUser(found->second);
  }
  qvauth::XmlDocument* GetUserXml(const char*, qv::kep::Status&) override { return nullptr; }

 private:
  std::map<std::string, std::string> texts_;
};

struct Looked {
  int result;
  int32_t group;
  std::vector<unsigned char> salt;
};

Looked lookUp(qvauth::UserDatabase* users, const char* name) {
  int32_t group = -1;
  SrpServerLookup lookup{&kLoginLookupMethod, &group};
  SrpSession* session = newSrpSession(srp6aServerMethod());
  EXPECT_NE(session, nullptr);
  setSrpUsername(session, name);
  Looked looked{_lookupUserVerifierIn(users, &lookup, session, session->username), group, {}};
  if (session->salt) {
    looked.salt.assign(session->salt->data, session->salt->data + session->salt->length);
  }
  freeSrpSession(session);
  return looked;
}

TEST(VerifierLookupTest, TablesAreNamedQvAuth) {
  EXPECT_STREQ(kLoginLookupMethod.name, "QV Auth");
  EXPECT_STREQ(kOpenKeyLookupMethod.name, "QV Auth");
  EXPECT_EQ(kLoginLookupMethod.lookup, _lookupUserVerifier);
  EXPECT_EQ(kOpenKeyLookupMethod.lookup, _lookupAnonymous);
  EXPECT_EQ(_lookupHook(nullptr), 0);
}

TEST(VerifierLookupTest, DatabaseCases) {
  buildSrpGroups();
  FakeUsers users({{"none", ""},
                   {"short", "v1"},
                   {"nodollar", "v1:AAAA"},
                   {"badindex", "v1:AAAA$AQID$7"},
                   {"good", "v1:AAECAw==$AQID$4"}});
  struct {
    const char* name;
    int result;
    int32_t group;
  } const cases[] = {
      {"unknown", -1, -1},  {"none", -1, -1},     {"short", -1, -1},
      {"nodollar", -1, -1}, {"badindex", -1, -1}, {"good", 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Looked looked = lookUp(&users, c.name);
    EXPECT_EQ(looked.result, c.result);
    EXPECT_EQ(looked.group, c.group);
  }
  EXPECT_EQ(lookUp(&users, "good").salt, (std::vector<unsigned char>{0, 1, 2, 3}));
  EXPECT_EQ(lookUp(nullptr, "good").result, -1);
}

// A user added by the command: the lookup gives the salt, group and verifier the client derives
// from the password, so B made from them carries a verifier equal to g^x mod N.
TEST(VerifierLookupTest, UserMadeByTheCommand) {
  buildSrpGroups();
  qvauth_test::QvauthFixture fixture;
  ASSERT_TRUE(fixture.AddUser("alice", "secret"));
  qvauth_test::LoadedLibrary library(fixture);
  ASSERT_NE(library.interface(), nullptr);

  EXPECT_EQ(lookUp(library.users(), "bob").result, -1);

  int32_t group = -1;
  SrpServerLookup lookup{&kLoginLookupMethod, &group};
  SrpSession* session = newSrpSession(srp6aServerMethod());
  ASSERT_NE(session, nullptr);
  setSrpUsername(session, "alice");
  ASSERT_EQ(_lookupUserVerifierIn(library.users(), &lookup, session, session->username), 0);
  ASSERT_GE(group, 0);
  ASSERT_LT(group, kSrpGroupCount);
  const SrpGroup& chosen = srpGroups[group];
  srpclient::Group clientGroup{
      srpclient::toInteger(
          srpclient::Bytes(chosen.modulusBytes, chosen.modulusBytes + chosen.modulusLength)),
      srpclient::toInteger(
          srpclient::Bytes(chosen.generatorBytes, chosen.generatorBytes + chosen.generatorLength))};
  srpclient::Bytes salt(session->salt->data, session->salt->data + session->salt->length);
  CryptoPP::Integer expected =
      srpclient::verifier(clientGroup, srpclient::privateKey(salt, "alice", "secret"));
  ASSERT_NE(session->verifier, nullptr);
  EXPECT_EQ(*session->verifier, expected);
  freeSrpSession(session);
}

}  // namespace
