// The store "ZERira" over HTTP through zerira-host, with the real libqvauth.so and users made by
// the qvauth command. The probe handler shows the roles of the user the store made.
#include <string>

#include "gtest/gtest.h"
#include "host_support.h"
#include "qvauth_fixture.h"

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
  EXPECT_EQ(std::string::npos, host_.Log().find(" E: ")) << host_.Log();
}

TEST_F(AuthStoreTest, RequestTextCannotForgeLogLines) {
  std::string forged = "mallory\nQV Auth Module -- forged line";
  zerira_test::Reply reply = zerira_test::Request(host_.Url("/basic/"), {forged, "x"});
  EXPECT_EQ(401, reply.status);
  std::string log = host_.Log();
  EXPECT_NE(std::string::npos, log.find("Unable to find user 'mallory")) << log;
  EXPECT_EQ(std::string::npos, log.find("\nQV Auth Module -- forged line")) << log;
}

}  // namespace
