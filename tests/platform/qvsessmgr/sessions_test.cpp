// The session manager through requests of the in-process server: cookies, variables, kill,
// expiry, refresh, planted ids and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/in_process_host.h"

namespace zerira_test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The id of a Set-Cookie for "_appwebSessionId_", or "".
std::string cookieId(const appweb::host::ResponseOutput& out) {
  std::string cookie = responseHeader(out, "Set-Cookie");
  const std::string prefix = "_appwebSessionId_=";
  if (cookie.compare(0, prefix.size(), prefix) != 0)
    return "";
  return cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
}

Headers with(const std::string& id) {
  return {{"Cookie", "_appwebSessionId_=" + id}};
}

std::string body(const std::string& target, const std::string& id) {
  return serveInProcess("GET", target, with(id)).body;
}

// A request of the session `id` and the body it must answer.
struct Step {
  const char* target;
  const char* expected;
};

template <size_t N>
void expectSteps(const std::string& id, const Step (&steps)[N]) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    EXPECT_EQ(body(step.target, id), step.expected);
  }
}

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inProcessHost()); }
  std::string create(int timeout = 60) {
    appweb::host::ResponseOutput out =
        serveInProcess("GET", "/t/new?timeout=" + std::to_string(timeout));
    EXPECT_EQ(out.body, "created");
    return cookieId(out);
  }
};

TEST_F(SessionsTest, CreatesUnderAFreshRandomIdWithSafeCookie) {
  appweb::host::ResponseOutput out = serveInProcess("GET", "/t/new?value=x");
  EXPECT_EQ(out.status, 200) << out.body;
  std::string cookie = responseHeader(out, "Set-Cookie");
  EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
  std::string id = cookieId(out);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(id, create());
  EXPECT_EQ(body("/t/get?name=v", id), "x");
  appweb::host::ResponseOutput again = serveInProcess("GET", "/t/new", with(id));
  EXPECT_EQ(again.body, "found");
  EXPECT_EQ(responseHeader(again, "Set-Cookie"), "");
}

TEST_F(SessionsTest, PlantedCookieIsNeverAdopted) {
  const std::string planted = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(body("/t/get?name=v", planted), "(nosession)");
  appweb::host::ResponseOutput out = serveInProcess("GET", "/t/new", with(planted));
  EXPECT_EQ(out.body, "created");
  EXPECT_NE(cookieId(out), planted);
  EXPECT_EQ(body("/t/get?name=v", planted), "(nosession)");
}

TEST_F(SessionsTest, VariablesSetGetDeleteAndKill) {
  std::string id = create();
  const Step steps[] = {
      {"/t/get?name=a", "(unset)"},
      {"/t/set?name=a&value=one", "0"},
      {"/t/get?name=a", "one"},
      {"/t/set?name=a&value=two&flags=0", "1"},
      {"/t/get?name=a", "one"},
      {"/t/set?name=a&value=two", "0"},
      {"/t/get?name=a", "two"},
      {"/t/del?name=a", "0"},
      {"/t/del?name=a", "1"},
      {"/t/get?name=a", "(unset)"},
      {"/t/set?name=b&value=kept", "0"},
      {"/t/kill", "0"},
      {"/t/get?name=b", "(nosession)"},
      {"/t/kill", "(nosession)"},
  };
  expectSteps(id, steps);
}

TEST_F(SessionsTest, GettersWriteTheirResultCodeAndLength) {
  std::string id = create();
  EXPECT_EQ(body("/t/set?name=a&value=abc", id), "0");
  const Step steps[] = {
      {"/t/codes?name=a", "session=0 length=3"},
      {"/t/codes?name=b", "session=0 length=-1"},
      {"/t/kill", "0"},
      {"/t/codes?name=a", "session=2 length=-1"},
  };
  expectSteps(id, steps);
  EXPECT_EQ(serveInProcess("GET", "/t/codes?name=a").body, "session=2 length=-1");
}

TEST_F(SessionsTest, ExpiresAfterItsTimeoutUnlessUsed) {
  std::string idle = create(1);
  std::string used = create(3);
  EXPECT_EQ(body("/t/set?name=a&value=1", used), "0");
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(body("/t/get?name=a", used), "1") << "use " << i;
  }
  EXPECT_EQ(body("/t/get?name=a", idle), "(nosession)");
}

TEST_F(SessionsTest, ConcurrentRequestsKeepEachSessionApart) {
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        appweb::host::ResponseOutput out = serveInProcess("GET", "/t/new");
        std::string id = cookieId(out);
        std::string value = std::to_string(t) + "-" + std::to_string(r);
        if (body("/t/set?name=v&value=" + value, id) != "0")
          ++failures;
        if (body("/t/get?name=v", id) != value)
          ++failures;
        if (r % 2 && body("/t/kill", id) != "0")
          ++failures;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(SessionsTest, LoginNamesTheUserOfLaterRequests) {
  appweb::host::ResponseOutput login = serveInProcess("GET", "/t/login?user=carol");
  EXPECT_EQ(login.body, "0");
  std::string id = cookieId(login);
  EXPECT_NE(body("/t/info", id).find("user=carol type=-"), std::string::npos);
  EXPECT_NE(serveInProcess("GET", "/t/info").body.find("user=-"), std::string::npos);
}

}  // namespace
}  // namespace zerira_test
