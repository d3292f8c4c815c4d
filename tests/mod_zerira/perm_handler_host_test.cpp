// The permission handler over HTTP through zerira-host with the real user database: one table
// of (route, method, user, expected status).
#include <string>

#include "gtest/gtest.h"
#include "host_support.h"
#include "qvauth_fixture.h"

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
          "x admin y");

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
}

}  // namespace
