// The login client of zerira-login: the reply header it parses, and whole logins against a
// stand-in transport that answers with the SRP engine and the module's lookups, including the
// failures a server can answer with.
#include "login_client.h"
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../mod_zerira/entropy_scratch.h"
#include "base64.h"
#include "srp/cstr.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp_client.h"
#include "srp_groups.h"
#include "user_lookup.h"

namespace {

using zerira_test::base64Text;

using srpclient::Bytes;
using zerira_login::AuthParams;
using zerira_login::HttpReply;
using zerira_login::LoginResult;

Bytes decode(const std::string& text) {
  unsigned char* buffer = nullptr;
  int32_t count = 0;
  decodeBase64(text.data(), static_cast<int32_t>(text.size()), true, &buffer, &count);
  Bytes bytes(buffer, buffer + count);
  releaseBase64Buffer(buffer);
  return bytes;
}

TEST(AuthParamsTest, ParseCases) {
  struct {
    const char* value;
    bool ok;
    int group;
    Bytes salt;
    Bytes b;
    const char* ss;
  } const cases[] = {
      {"N=3,s=QUJD,B=QUI=,ss=ZmY0Mg==", true, 3, {'A', 'B', 'C'}, {'A', 'B'}, "ZmY0Mg=="},
      {"N=0,s=QQ==,B=QUJD,ss=a+b/c=", true, 0, {'A'}, {'A', 'B', 'C'}, "a+b/c="},
      {"N=4,s=QQ==,B=QUJD,ss=x", true, 4, {'A'}, {'A', 'B', 'C'}, "x"},
      {"N=5,s=QQ==,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=-1,s=QQ==,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=12,s=QQ==,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=,s=QQ==,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QUJD", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QUJD,ss=", false, -1, {}, {}, ""},
      {"N=1,B=QUJD,s=QQ==,ss=x", false, -1, {}, {}, ""},
      {"N=1, s=QQ==,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=1,s=QUJ,B=QUJD,ss=x", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QU-D,ss=x", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=,ss=x", false, -1, {}, {}, ""},
      {"", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QUJD,ss=x,ss=y", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QUJD,ss=x,N=2", false, -1, {}, {}, ""},
      {"N=1,s=QQ==,B=QUJD,ss=x,", false, -1, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    AuthParams params;
    std::string error;
    ASSERT_EQ(zerira_login::parseAuthParams(c.value, &params, &error), c.ok);
    EXPECT_EQ(params.group, c.group);
    EXPECT_EQ(params.salt, c.salt);
    EXPECT_EQ(params.serverPublic, c.b);
    EXPECT_EQ(params.exchangeId, c.ss);
    EXPECT_EQ(error.empty(), c.ok);
  }
}

// Answers "/login" and "/openkey" as the module does, with the engine and the module's
// lookups, and can be told to answer wrongly.
class StandInServer : public zerira_login::HttpTransport {
 public:
  StandInServer() { buildSrpGroups(); }
  ~StandInServer() override {
    if (session_) {
      freeSrpSession(session_);
    }
  }

  void addUser(const std::string& name, const std::string& password, int group) {
    const SrpGroup& g = srpGroups[group];
    srpclient::Group numbers{CryptoPP::Integer(g.modulusBytes, g.modulusLength),
                             CryptoPP::Integer(g.generatorBytes, g.generatorLength)};
    const Bytes salt(16, static_cast<unsigned char>(0x40 + group));
    const Bytes v = srpclient::minimalBytes(
        srpclient::verifier(numbers, srpclient::privateKey(salt, name, password)));
    users_[name] = "v1:" + base64Text(salt) + "$" + base64Text(v) + "$" + std::to_string(group);
  }

  bool post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& in,
            HttpReply* reply, std::string* error) override {
    ++requests;
    if (unreachable) {
      *error = "http://127.0.0.1:1" + path + ": Couldn't connect to server";
      return false;
    }
    std::map<std::string, std::string> fields(in.begin(), in.end());
    paths.push_back(path);
    *reply = HttpReply();
    if (fields.count("ss") && session_ && fields["ss"] == "ss-1") {
      secondRequest(path, fields, reply);
    } else {
      firstRequest(path, fields, reply);
    }
    return true;
  }

  std::string cookie(const std::string& name) override {
    return name == zerira_login::kSessionCookie ? cookie_ : "";
  }

  // Faults to answer with.
  bool unreachable = false;
  long firstStatus = 403;
  std::string headerOverride;
  long secondStatus = 200;
  bool setsCookie = true;
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?><user name='bob'/>";

  int requests = 0;
  std::vector<std::string> paths;
  std::string lastUser;

 private:
  void firstRequest(const std::string& path, std::map<std::string, std::string>& fields,
                    HttpReply* reply) {
    const bool anonymous = path == "/openkey";
    lastUser = fields["username"];
    if (!anonymous && !users_.count(lastUser)) {
      reply->status = 403;
      return;
    }
    session_ = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session_, nullptr);
    int32_t group = -1;
    SrpServerLookup lookup{nullptr, &group};
    ASSERT_EQ(setSrpUsername(session_, anonymous ? "" : lastUser.c_str()), 0);
    ASSERT_EQ(anonymous ? _lookupAnonymous(&lookup, session_, session_->username)
                        : _lookupVerifierText(&lookup, session_, users_[lastUser].c_str()),
              0);
    CountedString* b = nullptr;
    ASSERT_EQ(generateServerPublic(session_, &b), 0);
    const Bytes bBytes(b->data, b->data + b->length);
    releaseCountedString(b);
    const Bytes salt(session_->salt->data, session_->salt->data + session_->salt->length);
    reply->status = firstStatus;
    reply->hasAuthParams = true;
    reply->authParams = headerOverride.empty()
                            ? "N=" + std::to_string(group) + ",s=" + base64Text(salt) +
                                  ",B=" + base64Text(bBytes) + ",ss=ss-1"
                            : headerOverride;
  }

  void secondRequest(const std::string& path, std::map<std::string, std::string>& fields,
                     HttpReply* reply) {
    const Bytes a = decode(fields["A"]);
    const Bytes m = decode(fields["M"]);
    CountedString* key = newCountedString();
    bool keyed = computeSessionKey(session_, &key, a.data(), static_cast<int>(a.size())) == 0;
    bool proven = keyed && verifyClientProof(session_, m.data(), static_cast<int>(m.size())) == 0;
    clearReleaseCountedString(key);
    freeSrpSession(session_);
    session_ = nullptr;
    if (!keyed) {
      reply->status = 400;
      return;
    }
    if (!proven) {
      reply->status = 403;
      return;
    }
    reply->status = secondStatus;
    if (path == "/login") {
      reply->contentType = "text/xml";
      reply->body = xml;
    }
    if (setsCookie) {
      cookie_ = "cookie-42";
    }
  }

  std::map<std::string, std::string> users_;
  SrpSession* session_ = nullptr;
  std::string cookie_;
};

TEST(LoginClientTest, LoginAndOpenKeySucceed) {
  for (int group = 0; group < kSrpGroupCount; ++group) {
    SCOPED_TRACE(group);
    StandInServer server;
    server.addUser("bob", "s3cret", group);
    LoginResult result;
    std::string error;
    ASSERT_TRUE(zerira_login::runLogin(server, "Bob", "s3cret", false, &result, &error)) << error;
    EXPECT_EQ(server.lastUser, "bob");
    EXPECT_EQ(result.userXml, server.xml);
    EXPECT_EQ(result.sessionCookie, "cookie-42");
    EXPECT_EQ(server.paths, (std::vector<std::string>{"/login", "/login"}));
  }
  StandInServer server;
  LoginResult result;
  std::string error;
  ASSERT_TRUE(zerira_login::runLogin(server, "ignored", "ignored", true, &result, &error)) << error;
  EXPECT_EQ(result.userXml, "");
  EXPECT_EQ(result.sessionCookie, "cookie-42");
  EXPECT_EQ(server.paths, (std::vector<std::string>{"/openkey", "/openkey"}));
}

TEST(LoginClientTest, FailuresNameTheStepAndTheStatus) {
  struct {
    const char* what;
    void (*fault)(StandInServer&);
    const char* user;
    const char* password;
    std::string message;
    int requests;
  } const cases[] = {
      {"no server", [](StandInServer& s) { s.unreachable = true; }, "bob", "s3cret",
       "first request of /login: http://127.0.0.1:1/login: Couldn't connect to server", 1},
      {"unknown user", [](StandInServer&) {}, "carol", "s3cret",
       "first request of /login: HTTP 403 without X-QV-AUTH-PARAMS (unknown user?)", 1},
      {"first reply not 403", [](StandInServer& s) { s.firstStatus = 500; }, "bob", "s3cret",
       "first request of /login: HTTP 500, expected HTTP 403", 1},
      {"malformed header", [](StandInServer& s) { s.headerOverride = "N=1,s=QQ==,B=QUJD"; }, "bob",
       "s3cret",
       "first request of /login: HTTP 403: malformed X-QV-AUTH-PARAMS \"N=1,s=QQ==,B=QUJD\"", 1},
      {"unknown group", [](StandInServer& s) { s.headerOverride = "N=7,s=QQ==,B=QUJD,ss=x"; },
       "bob", "s3cret", "first request of /login: HTTP 403: unknown group N=7", 1},
      {"B of zero", [](StandInServer& s) { s.headerOverride = "N=1,s=QQ==,B=AAAA,ss=x"; }, "bob",
       "s3cret", "first request of /login: HTTP 403: server value B is degenerate", 1},
      {"wrong password", [](StandInServer&) {}, "bob", "wrong",
       "second request of /login: HTTP 403 (proof refused: wrong user or password)", 2},
      {"second reply 500", [](StandInServer& s) { s.secondStatus = 500; }, "bob", "s3cret",
       "second request of /login: HTTP 500", 2},
      {"no XML", [](StandInServer& s) { s.xml = ""; }, "bob", "s3cret",
       "second request of /login: HTTP 200 without the user's XML description", 2},
      {"no cookie", [](StandInServer& s) { s.setsCookie = false; }, "bob", "s3cret",
       "second request of /login: HTTP 200 without the session cookie _appwebSessionId_", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandInServer server;
    server.addUser("bob", "s3cret", 1);
    c.fault(server);
    LoginResult result;
    std::string error;
    EXPECT_FALSE(zerira_login::runLogin(server, c.user, c.password, false, &result, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(server.requests, c.requests);
    EXPECT_EQ(result.sessionCookie, "");
  }
}

}  // namespace
