// The sample site end to end: zerira-host on the sample configuration with the real module and
// libqvauth.so, users made by the qvauth command, and headless Chromium running the login
// page's script (examples/docs/srp-login.js) against "/login", "/private/" and "/logout".
#include <gtest/gtest.h>

#include <string>

#include "common/scratch_directory.h"
#include "common/text_encoding.h"
#include "examples/test_support.h"
#include "host_client.h"
#include "qvauth_fixture.h"

namespace {

using examples_test::AttributeOf;
using examples_test::TextOf;

std::string Replace(std::string text, const std::string& word, const std::string& value) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.replace(at, word.size(), value);
    at += value.size();
  }
  return text;
}

class LoginPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = examples_test::FindChromium();
    if (chromium_.empty()) {
      GTEST_SKIP() << "Chromium is not installed (Debian package chromium; or set "
                      "ZERIRA_CHROMIUM): the login page cannot be tested";
    }
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(users_.AddUser("alice", "correct horse 7"));
    ASSERT_EQ(users_.Run({"user", "grant", "alice", "view"}).exitCode, 0);
    ASSERT_TRUE(users_.AddUser("carol", "carols secret"));

    std::string docs = scratch_ / "docs";
    ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
    for (const char* name : {"srp-login.js", "login.html", "index.html"}) {
      ASSERT_TRUE(examples_test::CopyExampleFile(std::string("docs/") + name, docs + "/" + name))
          << name;
    }
    ASSERT_EQ(mkdir((docs + "/private").c_str(), 0700), 0);
    ASSERT_TRUE(
        examples_test::CopyExampleFile("docs/private/index.html", docs + "/private/index.html"));
    for (const char* name : {"login-test.html", "login-form-test.html"}) {
      ASSERT_TRUE(examples_test::WriteFile(
          docs + "/" + name,
          examples_test::ReadFile(std::string(ZERIRA_TEST_PAGES_DIR) + "/" + name)));
    }

    std::string config = examples_test::ReadFile(std::string(ZERIRA_EXAMPLES_DIR) + "/zerira.conf");
    ASSERT_NE(config.find("@LISTEN@"), std::string::npos);
    config = Replace(config, "@LISTEN@", "127.0.0.1:0");
    config = Replace(config, "@DOCUMENTS@", docs);
    config = Replace(config, "@MODULE@", ZERIRA_MODULE_LIBRARY);
    // Level 2, as the sample configuration says.
    ASSERT_TRUE(host_.start(
        scratch_, config, 2,
        {"QVSHAREDDIR=" + users_.sharedDirectory(), "QVAUTH_DB=" + users_.databasePath()}))
        << host_.stderrText();
  }

  std::string Load(const std::string& path) {
    examples_test::ChromiumResult page = examples_test::DumpDom(
        chromium_, host_.baseUrl() + path, scratch_ / ("profile" + std::to_string(++runs_)));
    EXPECT_TRUE(page.finished) << page.log;
    return page.dom;
  }

  std::string chromium_;
  zerira_test::ScratchDirectory scratch_{"login-page"};
  qvauth_test::QvauthFixture users_;
  zerira_test::HostProcess host_;
  int runs_ = 0;
};

TEST_F(LoginPageTest, LoginPageIsServedForLoginWithoutAUser) {
  std::string dom = Load("/login");
  EXPECT_NE(dom.find("<form id=\"login\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("src=\"/srp-login.js\""), std::string::npos) << dom;
  // The page finds the SHA-1 it needs: 127.0.0.1 is a secure context.
  EXPECT_EQ(TextOf(dom, "status"), "") << dom;
}

TEST_F(LoginPageTest, ScriptLogsInJudgesTheSessionUserAndLogsOut) {
  const struct {
    const char* name;
    const char* user;
    const char* password;
    const char* state;          // the login's outcome on the page
    const char* loginStatus;    // status of its last reply
    const char* loginText;      // part of that reply
    const char* privateStatus;  // /private/ (needs "view") right after
    const char* logoutStatus;
    const char* logoutText;
  } kCases[] = {
      {"right password", "alice", "correct horse 7", "accepted", "200", "alice", "200", "200",
       "User alice logged out."},
      // The name is folded to lower case, as the server keeps it.
      {"name in capitals", "ALICE", "correct horse 7", "accepted", "200", "alice", "200", "200",
       "User alice logged out."},
      {"wrong password", "alice", "correct horse 8", "refused", "403", "", "401", "400",
       "No one logged in."},
      {"unknown user", "mallory", "anything", "refused", "403", "", "401", "400",
       "No one logged in."},
      // Logged in, but without "view": the permission handler refuses the session user.
      {"user without the permission", "carol", "carols secret", "accepted", "200", "carol", "401",
       "200", "User carol logged out."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string dom = Load("/login-test.html?user=" + zerira_test::percentEncoded(c.user) +
                           "&password=" + zerira_test::percentEncoded(c.password));
    ASSERT_EQ(AttributeOf(dom, "login", "data-state"), c.state) << dom << host_.stderrText();
    EXPECT_EQ(AttributeOf(dom, "login", "data-status"), c.loginStatus);
    EXPECT_NE(TextOf(dom, "login").find(c.loginText), std::string::npos) << dom;
    if (std::string(c.state) == "accepted") {
      EXPECT_EQ(TextOf(dom, "login").rfind("&lt;?xml version='1.0' encoding='UTF-8'?&gt;", 0), 0u)
          << dom;
    }
    EXPECT_EQ(AttributeOf(dom, "private", "data-status"), c.privateStatus) << dom;
    EXPECT_EQ(AttributeOf(dom, "logout", "data-status"), c.logoutStatus) << dom;
    EXPECT_NE(TextOf(dom, "logout").find(c.logoutText), std::string::npos) << dom;
    // After the logout (or without a login) the request has no user: "everyone" lacks "view".
    EXPECT_EQ(AttributeOf(dom, "after", "data-status"), "401") << dom;
  }
}

TEST_F(LoginPageTest, FormShowsTheUserDescriptionOrTheRefusal) {
  const struct {
    const char* name;
    const char* user;
    const char* password;
    const char* status;  // the page's status line
    const char* result;  // what its result box shows
  } kCases[] = {
      {"right password", "Alice", "correct horse 7", "Logged in as alice.",
       "&lt;?xml version='1.0' encoding='UTF-8'?&gt;"},
      {"wrong password", "alice", "wrong", "Refused (403).", "403"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string dom = Load("/login-form-test.html?user=" + zerira_test::percentEncoded(c.user) +
                           "&password=" + zerira_test::percentEncoded(c.password));
    ASSERT_EQ(AttributeOf(dom, "outcome", "data-state"), "shown") << dom << host_.stderrText();
    EXPECT_EQ(TextOf(dom, "outcome"), c.status) << dom;
    // The description is the XML as sent; a refusal, the text of the server's error page.
    EXPECT_NE(TextOf(dom, "result").find(c.result), std::string::npos) << dom;
    EXPECT_EQ(TextOf(dom, "result").find("&lt;html"), std::string::npos) << dom;
    EXPECT_EQ(AttributeOf(dom, "outcome", "data-password-left"), "");
  }
}

}  // namespace
