// The permission handler over HTTP through zerira-host with the real user database: one table
// of (route, method, user, expected status).
#include <string>
#include <vector>

#include "curl_transport.h"
#include "gtest/gtest.h"
#include "host_support.h"
#include "login_client.h"
#include "qvauth_fixture.h"
#include "user_database_edit.h"

namespace {

using zerira_test::Credentials;
using zerira_test::Host;
using zerira_test::ScratchDirectory;

// A request the handler lets pass goes on to the file handler, which has no such document.
constexpr long kPassed = 404;
// The file handler refuses methods other than GET and HEAD.
constexpr long kPassedOtherMethod = 405;
constexpr char kDenied[] = "Access denied. User is not authorized for access.";

// Every route asks the permission handler first, then serves index.html.
std::string Route(const std::string& pattern, const std::string& body) {
  return "<Route " + pattern + ">\n  SetHandler zeRiraPermHandler\n" + body + "\n</Route>\n";
}

const std::string kRoutes =
    Route("^/other/", "  AuthType basic ZERira\n  QV.Auth.Require permission admin") +
    Route("^/none/", "  QV.Auth.Require permission admin") +
    Route("^/free/", "  AuthType basic ZERira\n  AuthStore ZERira") +
    Route("^/admin/",
          "  AuthType basic ZERira\n  AuthStore zerira\n  QV.Auth.Require permission admin") +
    Route("^/pub/",
          "  AuthType basic ZERira\n  AuthStore ZERira\n  QV.Auth.Require permission "
          "browse") +
    Route("^/get/",
          "  AuthType basic ZERira\n  AuthStore ZERira\n  QV.Auth.Require permission "
          "admin\n  QV.Auth.Require GET permission x") +
    Route("^/three/",
          "  AuthType basic ZERira\n  AuthStore ZERira\n  QV.Auth.Require permission "
          "x admin y") +
    Route("^/storeonly/", "  AuthStore ZERira\n  QV.Auth.Require permission admin");

struct PermCase {
  const char* name;
  const char* path;
  const char* method;
  Credentials credentials;
  long status;
};

TEST(PermHandlerTest, RequestsLackingRequiredPermissionsAreRefusedWith401) {
  qvauth_test::QvauthFixture users;
  ASSERT_TRUE(users.AddUser("root", "pw"));
  ASSERT_EQ(0, users.Run({"user", "grant", "root", "Admin"}).exitCode);
  ASSERT_TRUE(users.AddUser("xuser", "pw"));
  ASSERT_EQ(0, users.Run({"user", "grant", "xuser", "x"}).exitCode);
  ASSERT_EQ(0, users.Run({"user", "grant", "xuser", "y"}).exitCode);
  ASSERT_EQ(0, users.Run({"group", "grant", "everyone", "browse"}).exitCode);
  ScratchDirectory dir("perm");
  Host host;
  ASSERT_TRUE(host.Start(dir, kRoutes, users.sharedDirectory())) << host.Stderr();

  const Credentials anonymous;
  const Credentials root{"root", "pw"};
  const Credentials xuser{"xuser", "pw"};
  const PermCase cases[] = {
      {"other store: never taken", "/other/", "GET", anonymous, kPassed},
      {"no store: never taken", "/none/", "GET", anonymous, kPassed},
      {"no requirement: never taken", "/free/", "GET", anonymous, kPassed},
      {"Admin satisfies admin", "/admin/", "GET", root, kPassed},
      {"user lacking admin", "/admin/", "GET", xuser, 401},
      {"anonymous judged by everyone: lacks admin", "/admin/", "GET", anonymous, 401},
      {"anonymous judged by everyone: has browse", "/pub/", "GET", anonymous, kPassed},
      {"GET entry", "/get/", "GET", xuser, kPassed},
      {"POST judged by requiredPermissions", "/get/", "POST", xuser, 401},
      {"POST judged by requiredPermissions, holder", "/get/", "POST", root, kPassedOtherMethod},
      {"method written get uses the GET entry", "/get/", "get", xuser, kPassedOtherMethod},
      {"one of three names missing", "/three/", "GET", xuser, 401},
  };
  for (const PermCase& c : cases) {
    SCOPED_TRACE(c.name);
    zerira_test::Reply reply = zerira_test::Request(host.Url(c.path), c.credentials, c.method);
    EXPECT_EQ(c.status, reply.status) << reply.body;
    if (c.status == 401) {
      EXPECT_NE(std::string::npos, reply.body.find(kDenied)) << reply.body;
      // The route's authentication type asked for a login before the error.
      EXPECT_NE(std::string::npos, reply.headers.find("WWW-Authenticate: Basic")) << reply.headers;
    }
  }

  // The store without an authentication type: the handler takes the request, and the refusal
  // is the 401 alone, with no challenge.
  zerira_test::Reply reply = zerira_test::Request(host.Url("/storeonly/"));
  EXPECT_EQ(401, reply.status) << reply.body;
  EXPECT_NE(std::string::npos, reply.body.find(kDenied)) << reply.body;
  EXPECT_EQ(std::string::npos, reply.headers.find("WWW-Authenticate")) << reply.headers;
}

struct BrokenDatabaseCase {
  const char* name;
  const char* sql;  // run on the database after the users are made
  Credentials credentials;
};

TEST(PermHandlerTest, AnUnreadableUserDatabaseRefusesWith401) {
  const BrokenDatabaseCase cases[] = {
      // The store reads the same permissions first and refuses before the handler runs.
      {"user's permissions unreadable", "DROP TABLE user_permissions", {"root", "pw"}},
      {"anonymous: everyone not found", "ALTER TABLE groups RENAME TO groups_gone", {}},
      {"anonymous: everyone's permissions unreadable", "DROP TABLE group_permissions", {}},
  };
  for (const BrokenDatabaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvauth_test::QvauthFixture users;
    ASSERT_TRUE(users.AddUser("root", "pw"));
    ASSERT_EQ(0, users.Run({"user", "grant", "root", "browse"}).exitCode);
    ASSERT_EQ(0, users.Run({"group", "grant", "everyone", "browse"}).exitCode);
    ASSERT_EQ("", zerira_test::EditDatabase(users.databasePath(), c.sql));
    ScratchDirectory dir("perm-db");
    Host host;
    ASSERT_TRUE(host.Start(dir, kRoutes, users.sharedDirectory())) << host.Stderr();
    // With the database intact, both users hold browse and would pass.
    zerira_test::Reply reply = zerira_test::Request(host.Url("/pub/"), c.credentials);
    EXPECT_EQ(401, reply.status) << reply.body;
    EXPECT_NE(std::string::npos, reply.headers.find("WWW-Authenticate: Basic")) << reply.headers;
    if (c.credentials.user.empty()) {
      EXPECT_NE(std::string::npos, reply.body.find(kDenied)) << reply.body;
    }
  }
}

// A user logged in over SRP reaches the handler through the server session (the server takes
// the session's user name instead of credentials); the handler's match ends a session whose user
// the database no longer knows, even on a route no other handler of the module serves.
TEST(PermHandlerTest, SessionUserIsJudgedAndRevalidatedByTheHandler) {
  qvauth_test::QvauthFixture users;
  ASSERT_TRUE(users.AddUser("alice", "secret"));
  ASSERT_EQ(0, users.Run({"user", "grant", "alice", "view"}).exitCode);
  ScratchDirectory dir("perm-session");
  Host host;
  const std::string body = std::string("LoadModule sessionProbe ") + ZERIRA_SESSION_PROBE +
                           "\nAddHandler zeRiraHandler\nAddHandler sessionProbeHandler\n" +
                           Route("^/private/",
                                 "  AuthType basic ZERira\n  AuthStore ZERira\n"
                                 "  QV.Auth.Require permission view");
  ASSERT_TRUE(host.Start(dir, body, users.sharedDirectory())) << host.Stderr();

  zerira_login::CurlTransport client(host.Url(""));
  zerira_login::LoginResult login;
  std::string error;
  ASSERT_TRUE(zerira_login::runLogin(client, "alice", "secret", false, &login, &error)) << error;
  const std::vector<std::string> cookie{"Cookie: _appwebSessionId_=" + login.sessionCookie};
  auto privateStatus = [&host](const std::vector<std::string>& headers) {
    return zerira_test::Request(host.Url("/private/"), {}, "GET", headers).status;
  };

  EXPECT_EQ(kPassed, privateStatus(cookie));
  EXPECT_EQ(401, privateStatus({}));
  // Deleted while logged in: this request is refused and its session ended.
  ASSERT_EQ(0, users.Run({"user", "del", "alice"}).exitCode);
  EXPECT_EQ(401, privateStatus(cookie));
  // Back with the permission: the ended session no longer carries a user.
  ASSERT_TRUE(users.AddUser("alice", "secret"));
  ASSERT_EQ(0, users.Run({"user", "grant", "alice", "view"}).exitCode);
  EXPECT_EQ(401, privateStatus(cookie));
  EXPECT_EQ("__qv_auth_username__ unset\n__qv_auth_key__ unset\n__qv_key__ unset\n",
            zerira_test::Request(host.Url("/probe"), {}, "GET", cookie).body);
}

}  // namespace
