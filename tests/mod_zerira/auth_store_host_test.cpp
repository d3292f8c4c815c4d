// The store "ZERira" over HTTP through zerira-host, with the real libqvauth.so and users made by
// the qvauth command. The probe handler shows the roles of the user the store made.
#include <string>

#include "gtest/gtest.h"
#include "host_support.h"
#include "qvauth_fixture.h"
#include "user_database_edit.h"

namespace {

using zerira_test::Credentials;
using zerira_test::Host;
using zerira_test::ScratchDirectory;

constexpr char kProbeModule[] =
    "LoadModule zeRiraProbe " ZERIRA_MODULE_FIXTURE_DIR "/libzerira_settings_probe.so";

constexpr char kRoutes[] =
    "<Route ^/basic/>\n  SetHandler zeRiraSettingsProbe\n  AuthType basic ZERira\n"
    "  AuthStore ZERira\n</Route>\n"
    "<Route ^/digest/>\n  SetHandler zeRiraPermHandler\n  AddHandler zeRiraSettingsProbe\n"
    "  QV.Auth.Require permission read\n  AuthType digest ZERira\n"
    "  AuthStore ZERira\n  AuthDigestQop auth\n</Route>\n"
    "<Route ^/digestnone/>\n  SetHandler zeRiraPermHandler\n  AddHandler zeRiraSettingsProbe\n"
    "  QV.Auth.Require permission read\n  AuthType digest ZERira\n"
    "  AuthStore ZERira\n  AuthDigestQop none\n</Route>\n"
    "<Route ^/authint/>\n  SetHandler zeRiraPermHandler\n  AddHandler zeRiraSettingsProbe\n"
    "  QV.Auth.Require permission read\n  AuthType digest ZERira\n"
    "  AuthStore ZERira\n  AuthDigestQop auth-int\n</Route>\n"
    "<Route ^/lower/>\n  SetHandler zeRiraSettingsProbe\n  AuthType basic zerira\n"
    "  AuthStore ZERira\n</Route>\n";

constexpr char kPrefix[] = "QV Auth Module -- _ZERiraVerifyUser() -- ";

class AuthStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(users_.AddUser("alice", "secret"));
    ASSERT_EQ(0, users_.Run({"user", "grant", "alice", "Read"}).exitCode);
    ASSERT_EQ(0, users_.Run({"user", "grant", "alice", "Write"}).exitCode);
    ASSERT_EQ(0, users_.Run({"group", "add", "Admins"}).exitCode);
    ASSERT_EQ(0, users_.Run({"member", "add", "alice", "Admins"}).exitCode);
    ASSERT_TRUE(users_.AddUser("bob", "hunter2"));
    ASSERT_TRUE(host_.Start(dir_, kRoutes, users_.sharedDirectory(), {}, kProbeModule))
        << host_.Stderr();
  }

  qvauth_test::QvauthFixture users_;
  ScratchDirectory dir_{"store"};
  Host host_;
};

struct StoreCase {
  const char* name;
  const char* path;
  Credentials credentials;
  std::vector<std::string> headers;
  long status;
  const char* logLine;  // "" for none
};

TEST_F(AuthStoreTest, CredentialsAreCheckedAgainstTheUserDatabase) {
  // YWxpY2U6c2VjcmV0 is "alice:secret" in base64.
  const StoreCase cases[] = {
      {"basic, right password",
       "/basic/",
       {"alice", "secret"},
       {},
       200,
       "Successfully authenticated user 'alice' with basic auth."},
      {"basic, wrong password",
       "/basic/",
       {"alice", "wrong"},
       {},
       401,
       "Password hash mismatch for user 'alice'."},
      {"basic, unknown user",
       "/basic/",
       {"carol", "secret"},
       {},
       401,
       "Unable to find user 'carol' in ZERira database. Status code = 0."},
      {"BASIC in capitals",
       "/basic/",
       {},
       {"Authorization: BASIC YWxpY2U6c2VjcmV0"},
       200,
       "Successfully authenticated user 'alice' with "},
      {"digest, qop auth",
       "/digest/",
       {"alice", "secret", CURLAUTH_DIGEST},
       {},
       200,
       "Successfully authenticated user 'alice' with digest auth."},
      {"digest, qop auth, wrong password",
       "/digest/",
       {"alice", "nope", CURLAUTH_DIGEST},
       {},
       401,
       "Digest response mismatch for user 'alice'."},
      {"digest, qop auth, URL with a query",
       "/digest/?a=1&b=2",
       {"alice", "secret", CURLAUTH_DIGEST},
       {},
       200,
       "Successfully authenticated user 'alice' with digest auth."},
      {"digest, qop none, URL with a query",
       "/digestnone/?a=1&b=2",
       {"alice", "secret", CURLAUTH_DIGEST},
       {},
       200,
       "Successfully authenticated user 'alice' with digest auth."},
      {"digest, qop none", "/digestnone/", {"alice", "secret", CURLAUTH_DIGEST}, {}, 200, ""},
      {"digest, qop none, wrong password",
       "/digestnone/",
       {"alice", "x", CURLAUTH_DIGEST},
       {},
       401,
       ""},
      {"realm in another case",
       "/lower/",
       {"alice", "secret"},
       {},
       401,
       "Realm mismatch: 'zerira' != 'ZERira'"},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    zerira_test::Reply reply =
        zerira_test::Request(host_.Url(c.path), c.credentials, "GET", c.headers);
    EXPECT_EQ(c.status, reply.status) << reply.body;
    if (c.status == 200) {
      // Aggregate permissions, then groups, lower-cased, each followed by one space.
      EXPECT_NE(std::string::npos, reply.body.find(" roles=<read write admins >")) << reply.body;
    }
    if (*c.logLine != '\0') {
      EXPECT_NE(std::string::npos, host_.Log().find(std::string(" 4: ") + kPrefix + c.logLine))
          << host_.Log();
    }
  }
  EXPECT_EQ(std::string::npos, host_.Log().find(" error: ")) << host_.Log();
}

TEST_F(AuthStoreTest, RequestTextCannotForgeLogLines) {
  std::string forged = "mallory\nQV Auth Module -- forged line";
  zerira_test::Reply reply = zerira_test::Request(host_.Url("/basic/"), {forged, "x"});
  EXPECT_EQ(401, reply.status);
  std::string log = host_.Log();
  EXPECT_NE(std::string::npos, log.find("Unable to find user 'mallory")) << log;
  EXPECT_EQ(std::string::npos, log.find("\nQV Auth Module -- forged line")) << log;
}

// The value of `name`="..." in a challenge header; "" when absent.
std::string ChallengeField(const std::string& headers, const std::string& name) {
  size_t at = headers.find(name + "=\"");
  if (at == std::string::npos) {
    return "";
  }
  at += name.size() + 2;
  return headers.substr(at, headers.find('"', at) - at);
}

TEST_F(AuthStoreTest, DigestAuthIntIsRefusedByTheStore) {
  // libcurl answers only auth and none: the auth-int answer is built here, with the entity hash
  // of the empty body.
  const std::string path = "/authint/";
  zerira_test::Reply challenge = zerira_test::Request(host_.Url(path));
  ASSERT_EQ(401, challenge.status);
  ASSERT_NE(std::string::npos, challenge.headers.find("qop=\"auth-int\"")) << challenge.headers;
  std::string nonce = ChallengeField(challenge.headers, "nonce");
  ASSERT_FALSE(nonce.empty()) << challenge.headers;
  const std::string cnonce = "0a4f113b", nc = "00000001";
  std::string ha1 = zerira_test::Md5Hex("alice:ZERira:secret");
  std::string ha2 = zerira_test::Md5Hex("GET:" + path + ":" + zerira_test::Md5Hex(""));
  std::string response =
      zerira_test::Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth-int:" + ha2);
  std::string header = "Authorization: Digest username=\"alice\", realm=\"ZERira\", nonce=\"" +
                       nonce + "\", uri=\"" + path + "\", qop=auth-int, nc=" + nc + ", cnonce=\"" +
                       cnonce + "\", response=\"" + response + "\"";
  zerira_test::Reply reply = zerira_test::Request(host_.Url(path), {}, "GET", {header});
  EXPECT_EQ(401, reply.status) << reply.body;
  EXPECT_NE(std::string::npos, host_.Log().find(std::string(" error: ") + kPrefix +
                                                "Digest auth QOP 'auth-int' is not supported."))
      << host_.Log();
  EXPECT_EQ(std::string::npos, host_.Log().find("Successfully authenticated")) << host_.Log();
}

// Rows the qvauth command never makes, written into the database before the host starts.
struct DatabaseCase {
  const char* name;
  const char* sql;  // run on the database after the users are made
  Credentials credentials;
  const char* levelFourLine;  // "" for none
  const char* errorLine;      // "" for none
};

TEST(AuthStoreDatabaseTest, RowsTheCommandCannotMakeAreRefused) {
  const DatabaseCase cases[] = {
      {"empty HA1",
       "UPDATE users SET ha1 = '' WHERE name = 'alice'",
       {"alice", "secret"},
       "ZERira user 'alice' has no digest auth hash (HA1).",
       ""},
      {"empty HA1, digest",
       "UPDATE users SET ha1 = '' WHERE name = 'alice'",
       {"alice", "secret", CURLAUTH_DIGEST},
       "ZERira user 'alice' has no digest auth hash (HA1).",
       ""},
      {"permissions unreadable, right password",
       "DROP TABLE user_permissions",
       {"alice", "secret"},
       "",
       "Failed to get aggregate permissions for user 'alice'. Status code = "},
      {"groups unreadable, right password",
       "ALTER TABLE groups RENAME TO groups_gone",
       {"alice", "secret"},
       "",
       "Failed to get groups for user 'alice'. Status code = "},
  };
  const std::string routes =
      "<Route ^/basic/>\n  SetHandler zeRiraPermHandler\n  QV.Auth.Require permission read\n"
      "  AuthType basic ZERira\n  AuthStore ZERira\n</Route>\n"
      "<Route ^/digest/>\n  SetHandler zeRiraPermHandler\n  QV.Auth.Require permission read\n"
      "  AuthType digest ZERira\n  AuthStore ZERira\n  AuthDigestQop auth\n</Route>\n";
  for (const DatabaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvauth_test::QvauthFixture users;
    ASSERT_TRUE(users.AddUser("alice", "secret"));
    ASSERT_EQ(0, users.Run({"user", "grant", "alice", "Read"}).exitCode);
    ASSERT_EQ("", zerira_test::EditDatabase(users.databasePath(), c.sql));
    ScratchDirectory dir("store-db");
    Host host;
    ASSERT_TRUE(host.Start(dir, routes, users.sharedDirectory())) << host.Stderr();
    const char* path = c.credentials.scheme == CURLAUTH_DIGEST ? "/digest/" : "/basic/";
    zerira_test::Reply reply = zerira_test::Request(host.Url(path), c.credentials);
    EXPECT_EQ(401, reply.status) << reply.body;
    std::string log = host.Log();
    if (*c.levelFourLine != '\0') {
      EXPECT_NE(std::string::npos, log.find(std::string(" 4: ") + kPrefix + c.levelFourLine))
          << log;
    }
    if (*c.errorLine != '\0') {
      EXPECT_NE(std::string::npos, log.find(std::string(" error: ") + kPrefix + c.errorLine))
          << log;
    } else {
      EXPECT_EQ(std::string::npos, log.find(" error: ")) << log;
    }
    EXPECT_EQ(std::string::npos, log.find("Successfully authenticated")) << log;
  }
}

TEST(AuthStoreDatabaseTest, ErrorLinesCannotBeForgedByTheUserName) {
  // The name is known to the database, so the request reaches the error line that carries it.
  const std::string name = "mallory\nQV Auth Module -- forged\rline";
  qvauth_test::QvauthFixture users;
  ASSERT_TRUE(users.AddUser("alice", "secret"));
  ASSERT_EQ("", zerira_test::EditDatabase(
                    users.databasePath(),
                    "INSERT INTO users(name, ha1) VALUES(" + zerira_test::SqlText(name) + ", " +
                        zerira_test::SqlText(zerira_test::Md5Hex(name + ":ZERira:pw")) +
                        "); DROP TABLE user_permissions"));
  ScratchDirectory dir("store-forge");
  Host host;
  ASSERT_TRUE(host.Start(dir,
                         "<Route ^/basic/>\n  AuthType basic ZERira\n  AuthStore ZERira\n"
                         "</Route>\n",
                         users.sharedDirectory()))
      << host.Stderr();
  zerira_test::Reply reply = zerira_test::Request(host.Url("/basic/"), {name, "pw"});
  EXPECT_EQ(401, reply.status);
  std::string log = host.Log();
  EXPECT_NE(std::string::npos, log.find(std::string(" error: ") + kPrefix +
                                        "Failed to get aggregate permissions for user 'mallory"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("\nQV Auth Module -- forged")) << log;
  EXPECT_EQ(std::string::npos, log.find('\r')) << log;
}

}  // namespace
