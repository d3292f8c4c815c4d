// The login handler over HTTP: zerira-host loads the module with the real libqvauth.so, users
// are made by the qvauth command, and the clients are the login client of zerira-login and the
// SRP client library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "common/text_encoding.h"
#include "curl_transport.h"
#include "host_support.h"
#include "login_client.h"
#include "qvauth_fixture.h"
#include "srp_client.h"
#include "user_database_edit.h"

namespace {

using zerira_test::base64Text;

using zerira_login::AuthParams;
using zerira_login::CurlTransport;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Written to docs/login.html by Start(). A refused login, a wrong proof and a new exchange all
// answer 403, so tests compare the body with this text to tell that the server fell back to the
// plain login page.
constexpr char kLoginPageText[] = "<html><body>login here</body></html>\n";

// Maps '+' to '-' and '/' to '_' and leaves everything else, '=' padding included: "a+b/c="
// becomes "a-b_c=".
std::string urlSafe(std::string text) {
  for (char& c : text) {
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return text;
}

// Runs a real host per test, with its own user database and documents directory. A login takes two
// posts: First() names the user and gets the salt, the server's public value and an exchange
// identifier in a 403 reply; Second() turns these into the "ss", "A" and "M" fields that finish
// it. Login() does the whole sequence through the login client instead. Probe() then shows what
// the session holds. Tests call Start() themselves, so that they can add users or configuration
// before the host runs.
class LoginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(users_.AddUser("alice", "secret"));
    ASSERT_TRUE(dir_.ok());
  }

  // Starts the host with the login handler (and the session probe) on every path.
  void Start(const std::string& extra = "") {
    // Must be the same "docs" name that Host::Start uses for the Documents directory. Host::Start
    // ignores the result of its own mkdir, so the directory may already exist and login.html is
    // served beside index.html.
    std::string docs = dir_.file("docs");
    mkdir(docs.c_str(), 0700);
    std::ofstream(docs + "/login.html") << kLoginPageText;
    // Host::Start puts its own LoadModule line for the module before this text, so both modules
    // are loaded by the time their handlers are added. `extra` comes last and can carry further
    // directives, such as a session limit.
    const std::string body = std::string("LoadModule sessionProbe ") + ZERIRA_SESSION_PROBE +
                             "\nAddHandler zeRiraHandler\nAddHandler sessionProbeHandler\n" + extra;
    ASSERT_TRUE(host_.Start(dir_, body, users_.sharedDirectory())) << host_.Log() << host_.Stderr();
  }

  // Session state follows the client: a test that needs two independent sessions makes two
  // clients, and a test that checks a login with Probe() must pass the client that logged in.
  std::unique_ptr<CurlTransport> Client() { return std::make_unique<CurlTransport>(host_.Url("")); }

  // Expects the transfer to succeed, not the status: a 403 or 500 still counts as a completed
  // post, and callers check reply.status themselves.
  zerira_login::HttpReply Post(CurlTransport& client, const std::string& path,
                               const Fields& fields) {
    zerira_login::HttpReply reply;
    std::string error;
    EXPECT_TRUE(client.post(path, fields, &reply, &error)) << error;
    return reply;
  }

  // A first request; the parsed header of its reply, which must be 403.
  AuthParams First(CurlTransport& client, const std::string& path, const Fields& fields) {
    // A 403 alone does not prove that an exchange began, because an unknown user gets one too. The
    // authentication parameters in the reply make the difference, so they are expected as well.
    zerira_login::HttpReply reply = Post(client, path, fields);
    EXPECT_EQ(reply.status, 403);
    AuthParams params;
    std::string error;
    EXPECT_TRUE(reply.hasAuthParams);
    EXPECT_TRUE(zerira_login::parseAuthParams(reply.authParams, &params, &error)) << error;
    return params;
  }

  // The fields of a second request answering `params` for the user and password.
  static Fields Second(const AuthParams& params, const std::string& user,
                       const std::string& password, bool wrongProof = false,
                       bool urlSafeAlphabet = false) {
    // The order is fixed by SRP: start() yields the client's public value A, respond() takes in
    // the salt and the server's public value, and only then can proof() be computed. `params` is
    // not changed, so one First() can serve several calls.
    srpclient::Exchange exchange(zerira_login::moduleGroup(params.group), user, password);
    srpclient::Bytes a = exchange.start();
    EXPECT_TRUE(exchange.respond(params.salt, params.serverPublic));
    srpclient::Bytes proof = exchange.proof();
    if (wrongProof) {
      // Flipping one bit keeps the proof's length and its base64 form valid, so the server has to
      // refuse it for its value and not for its format.
      proof[0] ^= 1;
    }
    std::string aText = base64Text(a), mText = base64Text(proof);
    if (urlSafeAlphabet) {
      aText = urlSafe(aText);
      mText = urlSafe(mText);
    }
    // Tests rely on this order: WrongProofEndsTheExchange replaces element 2, which is "M". No
    // "username" is included, so a server that does not accept the identifier has no name to start
    // a new exchange with and answers with the login page.
    return {{"ss", params.exchangeId}, {"A", aText}, {"M", mText}};
  }

  // The reply lists the three session variables as "name=value" or "name unset" lines. Searching
  // for the name with its '=' therefore matches only a variable that is set.
  std::string Probe(CurlTransport& client) { return Post(client, "/probe", {}).body; }

  // `false` asks runLogin for a user login; the "/openkey" tests pass `true` with empty
  // credentials. `local` takes the result when the caller does not want it. The outcome is both
  // expected here, with the error text, and returned, so that a test can stop on failure.
  bool Login(CurlTransport& client, const std::string& user, const std::string& password,
             zerira_login::LoginResult* result = nullptr) {
    zerira_login::LoginResult local;
    std::string error;
    bool ok =
        zerira_login::runLogin(client, user, password, false, result ? result : &local, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Members are destroyed in reverse order, so host_ must stay last: its destructor stops the
  // process before the scratch directory and the user database it works on go away.
  qvauth_test::QvauthFixture users_;
  zerira_test::ScratchDirectory dir_{"login-host"};
  zerira_test::Host host_;
};

TEST_F(LoginHostTest, WholeLoginGivesTheUsersXmlAndBothSessionVariables) {
  Start();
  auto client = Client();
  zerira_login::LoginResult result;
  ASSERT_TRUE(Login(*client, "Alice", "secret", &result));
  // rfind with position 0 can match only at the start, so this is a prefix check. The login used
  // "Alice", while the XML must carry the stored name "alice".
  EXPECT_EQ(result.userXml.rfind("<?xml version='1.0' encoding='UTF-8'?><user>", 0), 0u)
      << result.userXml;
  EXPECT_NE(result.userXml.find("<name>alice</name>"), std::string::npos);
  EXPECT_EQ(result.sessionCookie.size(), 32u);

  std::string probe = Probe(*client);
  EXPECT_NE(probe.find("__qv_auth_username__=alice\n"), std::string::npos) << probe;
  size_t key = probe.find("__qv_auth_key__=");
  ASSERT_NE(key, std::string::npos) << probe;
  // "__qv_auth_key__=" is 16 characters long, so the value starts at key + 16 and runs to the line
  // end. Its 56 base64 characters ending in "==" stand for 56 / 4 * 3 - 2 = 40 bytes of key.
  std::string keyText = probe.substr(key + 16, probe.find('\n', key) - key - 16);
  EXPECT_EQ(keyText.size(), 56u);
  EXPECT_EQ(keyText.substr(54), "==");
  // A user login sets the name and its own key but leaves the "/openkey" variable alone.
  EXPECT_NE(probe.find("__qv_key__ unset"), std::string::npos);

  // Logged in: "/login" answers at once, even with the fields of an exchange.
  zerira_login::HttpReply again =
      Post(*client, "/login", {{"username", "alice"}, {"ss", "x"}, {"A", "AAAA"}, {"M", "AAAA"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "Logged in as: alice");
  // Prefix check again, so a charset after the media type is accepted.
  EXPECT_EQ(again.contentType.rfind("text/html", 0), 0u);
}

// The user database loses what the user's XML is made of between the two requests: the proof
// is right, so the login is stored, but the reply is 500.
TEST_F(LoginHostTest, LoginWhoseUserXmlCannotBeHadAnswers500AfterStoringTheLogin) {
  Start();
  auto client = Client();
  AuthParams params = First(*client, "/login", {{"username", "alice"}});
  // Dropped after First(), so the exchange already exists and the proof can still be verified;
  // what fails is the later lookup for the XML.
  ASSERT_EQ("", zerira_test::EditDatabase(users_.databasePath(), "DROP TABLE memberships"));
  zerira_login::HttpReply reply = Post(*client, "/login", Second(params, "alice", "secret"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body.find("<user>"), std::string::npos) << reply.body;

  std::string probe = Probe(*client);
  EXPECT_NE(probe.find("__qv_auth_username__=alice\n"), std::string::npos) << probe;
  size_t key = probe.find("__qv_auth_key__=");
  ASSERT_NE(key, std::string::npos) << probe;
  EXPECT_EQ(probe.find('\n', key) - key - 16, 56u);
  // The client was told 500, yet the session counts as logged in, and a further "/login" answers
  // from it without a new exchange.
  EXPECT_EQ(Post(*client, "/login", {}).body, "Logged in as: alice");
}

// While logged in, "/login" runs no exchange: the right "ss", "A" and "M" of a pending exchange
// neither log in again nor use the exchange up.
TEST_F(LoginHostTest, LoginWhileLoggedInLeavesAPendingExchangeAlone) {
  ASSERT_TRUE(users_.AddUser("bob", "hunter2"));
  Start();
  auto alice = Client();
  ASSERT_TRUE(Login(*alice, "alice", "secret"));
  auto bob = Client();
  AuthParams params = First(*bob, "/login", {{"username", "bob"}});
  Fields fields = Second(params, "bob", "hunter2");
  // With the name added, the fields would do for a first request as well as for a second one. The
  // absence of authentication parameters in alice's reply thus shows that neither kind was run.
  fields.push_back({"username", "bob"});

  zerira_login::HttpReply reply = Post(*alice, "/login", fields);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "Logged in as: alice");
  EXPECT_EQ(reply.contentType.rfind("text/html", 0), 0u);
  EXPECT_FALSE(reply.hasAuthParams);
  EXPECT_NE(Probe(*alice).find("__qv_auth_username__=alice\n"), std::string::npos);

  // Posts the very same fields, including the same A and M, from bob's own session. They can
  // succeed only if alice's request left the exchange unused.
  zerira_login::HttpReply done = Post(*bob, "/login", fields);
  EXPECT_EQ(done.status, 200);
  EXPECT_NE(done.body.find("<name>bob</name>"), std::string::npos) << done.body;
}

TEST_F(LoginHostTest, TheServerKeyIsTheClientKey) {
  Start();
  auto client = Client();
  AuthParams params = First(*client, "/login", {{"username", "alice"}});
  // Built by hand rather than with Second(), because the exchange object has to outlive the
  // request: its key() is compared with the key the server stored in the session.
  srpclient::Exchange exchange(zerira_login::moduleGroup(params.group), "alice", "secret");
  srpclient::Bytes a = exchange.start();
  ASSERT_TRUE(exchange.respond(params.salt, params.serverPublic));
  zerira_login::HttpReply reply =
      Post(*client, "/login",
           {{"ss", params.exchangeId}, {"A", base64Text(a)}, {"M", base64Text(exchange.proof())}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(Probe(*client).find("__qv_auth_key__=" + base64Text(exchange.key()) + "\n"),
            std::string::npos);
}

TEST_F(LoginHostTest, MixedCasePostIsTakenAndTheNameLowerCased) {
  Start();
  auto client = Client();
  AuthParams params = First(*client, "/LOGIN", {{"username", "AlIcE"}});
  // The handler's choice of group must be in 0 to 4, and the salt is 16 bytes after decoding.
  EXPECT_GE(params.group, 0);
  EXPECT_LE(params.group, 4);
  EXPECT_EQ(params.salt.size(), 16u);
  // The exchange belongs to "alice": her password completes it.
  zerira_login::HttpReply done = Post(*client, "/Login", Second(params, "alice", "secret"));
  EXPECT_EQ(done.status, 200);
  EXPECT_NE(done.body.find("<name>alice</name>"), std::string::npos);
}

TEST_F(LoginHostTest, UnknownUserIsRefusedWithoutAnExchange) {
  Start();
  auto client = Client();
  // SetUp() adds only alice, so bob is unknown here. The refusal has the status of a normal first
  // reply but carries no parameters.
  zerira_login::HttpReply reply = Post(*client, "/login", {{"username", "bob"}});
  EXPECT_EQ(reply.status, 403);
  EXPECT_FALSE(reply.hasAuthParams);
}

TEST_F(LoginHostTest, OtherMethodsAreNotTakenButTheSessionUserIsRevalidated) {
  Start();
  auto client = Client();
  zerira_login::LoginResult result;
  ASSERT_TRUE(Login(*client, "alice", "secret", &result));
  // zerira_test::Request makes a fresh curl handle that knows nothing of the client's cookies, so
  // the session has to be passed by hand.
  const std::string cookie = "Cookie: _appwebSessionId_=" + result.sessionCookie;

  zerira_test::Reply put = zerira_test::Request(host_.Url("/login"), {}, "PUT", {cookie});
  // "/login" would answer 200 for this logged-in session or 403 with the login page; any other
  // status shows that the handler left the PUT to others.
  EXPECT_NE(put.status, 403);
  EXPECT_NE(put.status, 200);
  EXPECT_NE(Probe(*client).find("__qv_auth_username__=alice"), std::string::npos);

  // The user is deleted while logged in: the next request, a PUT the handler does not take,
  // ends the session.
  ASSERT_EQ(users_.Run({"user", "del", "alice"}).exitCode, 0);
  zerira_test::Request(host_.Url("/login"), {}, "PUT", {cookie});
  // The user comes back: the session the PUT ended stays ended.
  ASSERT_TRUE(users_.AddUser("alice", "secret"));
  // Comparing the whole text shows that the key went together with the name, not just the name.
  EXPECT_EQ(Probe(*client),
            "__qv_auth_username__ unset\n__qv_auth_key__ unset\n__qv_key__ unset\n");
  zerira_login::HttpReply login = Post(*client, "/login", {});
  EXPECT_EQ(login.status, 403);
  EXPECT_EQ(login.body, kLoginPageText);
}

// A database that cannot answer is not a database that no longer knows the user: the login
// survives the failure and is there again once the database answers.
TEST_F(LoginHostTest, ADatabaseFailureDoesNotEndTheLogin) {
  Start();
  auto client = Client();
  zerira_login::LoginResult result;
  ASSERT_TRUE(Login(*client, "alice", "secret", &result));
  const std::string cookie = "Cookie: _appwebSessionId_=" + result.sessionCookie;

  // Renaming the table makes user lookups fail but keeps the rows, so renaming it back restores
  // alice exactly. The PUT in between makes the handler check the session user while the database
  // cannot answer.
  ASSERT_EQ("", zerira_test::EditDatabase(users_.databasePath(),
                                          "ALTER TABLE users RENAME TO users_away"));
  zerira_test::Request(host_.Url("/login"), {}, "PUT", {cookie});
  ASSERT_EQ("", zerira_test::EditDatabase(users_.databasePath(),
                                          "ALTER TABLE users_away RENAME TO users"));
  EXPECT_NE(Probe(*client).find("__qv_auth_username__=alice\n"), std::string::npos);
  EXPECT_EQ(Post(*client, "/login", {}).body, "Logged in as: alice");
}

TEST_F(LoginHostTest, LoginPageAndItsFailure) {
  Start();
  // A page larger than one block of 4096 bytes arrives whole.
  std::string page(10000, 'p');
  page += "end\n";
  // Replaced while the host is running, so the page must be read at request time. It has 10004
  // bytes: two full blocks of 4096 and a rest of 1812, with "end" at the very end to reveal a
  // cut-off reply.
  std::ofstream(dir_.file("docs/login.html"), std::ios::trunc) << page;
  zerira_test::Reply reply = zerira_test::Request(host_.Url("/login"));
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, page);
  EXPECT_NE(reply.headers.find("Content-Type: text/html"), std::string::npos);

  std::remove(dir_.file("docs/login.html").c_str());
  EXPECT_EQ(zerira_test::Request(host_.Url("/login")).status, 500);

  // A page that opens but cannot be read (a directory) is a 500 too, not a 403.
  ASSERT_EQ(mkdir(dir_.file("docs/login.html").c_str(), 0700), 0);
  zerira_test::Reply unreadable = zerira_test::Request(host_.Url("/login"));
  EXPECT_EQ(unreadable.status, 500);
  rmdir(dir_.file("docs/login.html").c_str());
}

TEST_F(LoginHostTest, UnknownExchangeIdentifierIsAFirstRequest) {
  Start();
  auto client = Client();
  // First() expects a 403 with parameters, so the name alone must be enough to start an exchange
  // in spite of the unknown identifier. The next post sends the identifier without a name and gets
  // the login page.
  AuthParams params = First(*client, "/login", {{"username", "alice"}, {"ss", "bm90IGlzc3VlZA=="}});
  EXPECT_FALSE(params.exchangeId.empty());
  zerira_login::HttpReply page = Post(*client, "/login", {{"ss", "bm90IGlzc3VlZA=="}});
  EXPECT_EQ(page.status, 403);
  EXPECT_EQ(page.body, kLoginPageText);
}

TEST_F(LoginHostTest, WrongProofEndsTheExchange) {
  Start();
  auto client = Client();
  AuthParams params = First(*client, "/login", {{"username", "alice"}});
  Fields wrong = Second(params, "alice", "secret", /*wrongProof=*/true);
  zerira_login::HttpReply refused = Post(*client, "/login", wrong);
  EXPECT_EQ(refused.status, 403);
  EXPECT_FALSE(refused.hasAuthParams);
  // The identifier is gone: the same second request is now a first request without a name.
  Fields right = wrong;
  right[2].second = Second(params, "alice", "secret")[2].second;
  zerira_login::HttpReply again = Post(*client, "/login", right);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body, kLoginPageText);
  // Neither the refused proof nor the repeated request may leave a user in the session.
  EXPECT_NE(Probe(*client).find("__qv_auth_username__ unset"), std::string::npos);
}

TEST_F(LoginHostTest, BadSecondRequestsAreRefusedAndEndTheExchange) {
  Start();
  // Malformed input answers 400, a well-formed but wrong proof 403. Empty `fields` mark the case
  // whose values depend on the server's parameters and so are computed in the loop. A zero A must
  // be rejected before any proof check, since in SRP it would make the shared secret independent
  // of the password.
  struct {
    const char* what;
    Fields fields;  // besides "ss"
    long status;
  } const cases[] = {
      {"no A", {{"M", "AAAA"}}, 400},
      {"no M", {{"A", "AAAA"}}, 400},
      {"A not base64", {{"A", "A$AA"}, {"M", "AAAA"}}, 400},
      {"A of zero", {{"A", "AAAA"}, {"M", "AAAA"}}, 400},
      {"wrong password", {}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client per case keeps the cases from sharing a session.
    auto client = Client();
    AuthParams params = First(*client, "/login", {{"username", "alice"}});
    Fields fields = c.fields.empty() ? Second(params, "alice", "guess") : c.fields;
    if (!c.fields.empty()) {
      // The identifier is known only after First(), so it is added here. Without it these fields
      // would be a first request and would not reach the checks on A and M.
      fields.insert(fields.begin(), {"ss", params.exchangeId});
    }
    EXPECT_EQ(Post(*client, "/login", fields).status, c.status);
    // A correct answer to the same exchange must now get the login page, which shows that the bad
    // request used the exchange up. If it were still pending, this post would log alice in.
    EXPECT_EQ(Post(*client, "/login", Second(params, "alice", "secret")).body, kLoginPageText);
  }
}

TEST_F(LoginHostTest, UrlSafeAlphabetForAAndM) {
  Start();
  auto client = Client();
  AuthParams params = First(*client, "/login", {{"username", "alice"}});
  zerira_login::HttpReply reply =
      Post(*client, "/login", Second(params, "alice", "secret", false, /*urlSafe=*/true));
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("<name>alice</name>"), std::string::npos);
}

TEST_F(LoginHostTest, LogoutAndNoOneLoggedIn) {
  Start();
  auto client = Client();
  ASSERT_TRUE(Login(*client, "alice", "secret"));
  zerira_login::HttpReply out = Post(*client, "/logout", {});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "User alice logged out.");
  zerira_login::HttpReply again = Post(*client, "/logout", {});
  // The first logout cleared the session, so the second finds no user and is an error rather than
  // a repeated success.
  EXPECT_EQ(again.status, 400);
  EXPECT_NE(again.body.find("No one logged in."), std::string::npos);
  EXPECT_EQ(Post(*client, "/login", {}).body, kLoginPageText);
}

TEST_F(LoginHostTest, OpenKeyTwiceAndCloseKey) {
  Start();
  auto client = Client();
  // No key has been opened in this session yet, so there is nothing to close.
  EXPECT_EQ(Post(*client, "/closekey", {}).status, 400);

  zerira_login::LoginResult result;
  std::string error;
  ASSERT_TRUE(zerira_login::runLogin(*client, "", "", true, &result, &error)) << error;
  std::string probe = Probe(*client);
  size_t key = probe.find("__qv_key__=");
  ASSERT_NE(key, std::string::npos) << probe;
  // "__qv_key__=" is 11 characters long and the variable is the last one the probe prints, so what
  // remains is the value and its line end.
  EXPECT_EQ(probe.size() - key - 11, 57u);  // 56 characters and the line end

  // With a key already in the session, "/openkey" answers 200 at once, with an empty body and no
  // parameters, instead of starting another exchange.
  zerira_login::HttpReply again = Post(*client, "/openkey", {});
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(again.body.empty());
  EXPECT_FALSE(again.hasAuthParams);

  EXPECT_EQ(Post(*client, "/closekey", {}).status, 200);
  EXPECT_EQ(Probe(*client),
            "__qv_auth_username__ unset\n__qv_auth_key__ unset\n__qv_key__ unset\n");
}

TEST_F(LoginHostTest, CloseKeyEndsALoginOfTheSameSession) {
  Start();
  auto client = Client();
  ASSERT_TRUE(Login(*client, "alice", "secret"));
  zerira_login::LoginResult result;
  std::string error;
  ASSERT_TRUE(zerira_login::runLogin(*client, "", "", true, &result, &error)) << error;
  // Opening a key does not disturb the login; it is "/closekey" below that removes both.
  EXPECT_EQ(Post(*client, "/login", {}).body, "Logged in as: alice");
  EXPECT_EQ(Post(*client, "/closekey", {}).status, 200);
  zerira_login::HttpReply login = Post(*client, "/login", {});
  EXPECT_EQ(login.status, 403);
  EXPECT_EQ(login.body, kLoginPageText);
}

// An anonymous exchange (whose password everyone knows) never completes a login, and a login
// exchange is not an anonymous one.
TEST_F(LoginHostTest, ExchangesBelongToTheirCommand) {
  Start();
  auto client = Client();
  AuthParams anonymous = First(*client, "/openkey", {});
  // The proof is right for the anonymous exchange, so only the check on which command began it can
  // stop this. With no name in the fields, the reply is the login page.
  zerira_login::HttpReply crossed = Post(*client, "/login", Second(anonymous, "", ""));
  EXPECT_EQ(crossed.status, 403);
  EXPECT_EQ(crossed.body, kLoginPageText);
  EXPECT_NE(Probe(*client).find("__qv_auth_username__ unset"), std::string::npos);
  // With a user name the crossed request starts a login exchange of its own.
  Fields named = Second(anonymous, "", "");
  named.push_back({"username", "alice"});
  AuthParams fresh = First(*client, "/login", named);
  EXPECT_NE(fresh.exchangeId, anonymous.exchangeId);
  // The anonymous exchange is still there for "/openkey".
  EXPECT_EQ(Post(*client, "/openkey", Second(anonymous, "", "")).status, 200);
  EXPECT_NE(Probe(*client).find("__qv_key__="), std::string::npos);

  auto other = Client();
  AuthParams login = First(*other, "/login", {{"username", "alice"}});
  // The reverse direction: a login exchange's fields sent to "/openkey" start a new anonymous
  // exchange, and the login exchange stays pending so that the last post can still complete it.
  AuthParams restarted = First(*other, "/openkey", Second(login, "alice", "secret"));
  EXPECT_NE(restarted.exchangeId, login.exchangeId);
  EXPECT_EQ(Post(*other, "/login", Second(login, "alice", "secret")).status, 200);
}

TEST_F(LoginHostTest, MaxSessionLimit) {
  // The three unfinished exchanges come from one client and the same user, and still count
  // separately towards the limit.
  Start("QV.Auth.MaxSRPSessions 3\n");
  auto client = Client();
  std::vector<AuthParams> pending;
  for (int i = 0; i < 3; ++i) {
    pending.push_back(First(*client, "/login", {{"username", "alice"}}));
  }
  zerira_login::HttpReply full = Post(*client, "/login", {{"username", "alice"}});
  // 400 without parameters sets a full server apart from an unknown user, who gets 403.
  EXPECT_EQ(full.status, 400);
  EXPECT_FALSE(full.hasAuthParams);
  EXPECT_NE(full.body.find("Max session limit reached"), std::string::npos);
  // A completed exchange leaves room for a new one.
  EXPECT_EQ(Post(*client, "/login", Second(pending[0], "alice", "secret")).status, 200);
}

// 64 clients log in at once: each gets its own session and XML, none gets a 500.
TEST_F(LoginHostTest, ManyClientsAtOnce) {
  Start();
  constexpr int kClients = 64;
  std::atomic<int> succeeded{0};
  // Sized before the threads start: each thread writes only its own element, so the vectors need
  // no lock and must not grow meanwhile. The shared count is atomic.
  std::vector<std::string> errors(kClients);
  std::vector<std::string> cookies(kClients);
  std::vector<std::thread> threads;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int i = 0; i < kClients; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      CurlTransport client(host_.Url(""));
      zerira_login::LoginResult result;
      // The deadline is checked only before a login begins. A thread that starts too late leaves
      // its error empty and shows up in the final count instead.
      if (std::chrono::steady_clock::now() < deadline &&
          zerira_login::runLogin(client, "alice", "secret", false, &result, &errors[i]) &&
          result.userXml.find("<name>alice</name>") != std::string::npos) {
        cookies[i] = result.sessionCookie;
        ++succeeded;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& error : errors) {
    EXPECT_TRUE(error.empty()) << error;
  }
  EXPECT_EQ(succeeded.load(), kClients);
  // std::unique finds only neighbouring duplicates, so the cookies are sorted first. Reaching the
  // end unchanged means that no two clients shared a session.
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(std::unique(cookies.begin(), cookies.end()), cookies.end());
}

}  // namespace
