// A login storm on the server run in this process: its real listener on a loopback port, the
// module (with the exchange probe) loaded from the configuration, the real libqvauth.so, and 64
// client threads doing whole logins, wrong proofs, anonymous keys, abandoned exchanges, logouts
// and permission-checked requests at once, while another thread changes a user in the database.
// Exchanges live one second, so the sweep runs during the storm. Built normally, under ASan and
// under ThreadSanitizer (scripts/tsan.sh).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "common/text_encoding.h"
#include "credentials.h"
#include "curl_transport.h"
#include "host_harness.h"
#include "listener.h"
#include "login_client.h"
#include "qvauth_fixture.h"
#include "srp_client.h"
#include "store.h"

namespace {

using zerira_test::base64Text;

using Fields = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;
constexpr int kRounds = 6;
constexpr auto kStormLimit = std::chrono::seconds(120);

// Collects the replies that the handler's table does not allow for their request.
class Findings {
 public:
  void Check(const std::string& what, long status, std::set<long> allowed) {
    total_++;
    if (allowed.count(status) == 0) {
      std::lock_guard<std::mutex> guard(mutex_);
      list_.push_back(what + ": HTTP " + std::to_string(status));
    }
  }
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    list_.push_back(what);
  }
  std::vector<std::string> list() {
    std::lock_guard<std::mutex> guard(mutex_);
    return list_;
  }
  int total() const { return total_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> total_{0};
};

class LoginStormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(users_.AddUser("alice", "secret"));
    ASSERT_EQ(0, users_.Run({"user", "grant", "alice", "admin"}).exitCode);
    ASSERT_TRUE(users_.AddUser("bob", "hunter2"));
    ASSERT_TRUE(users_.AddUser("carol", "one"));
    std::string docs = scratch_.file("docs");
    mkdir(docs.c_str(), 0700);
    std::ofstream(docs + "/login.html") << "<html>login</html>\n";
    const std::string config =
        "ErrorLog " + scratch_.file("error.log") + " level=1\nDocuments " + docs +
        "\nLoadModule zeRiraExchangeProbe " ZERIRA_EXCHANGE_PROBE
        "\nQV.Auth.SRPSessionLifeTime 1\nQV.Auth.MaxSRPSessions 1000\nAddHandler zeRiraHandler\n"
        "<Route ^/exchanges>\n  SetHandler zeRiraExchangeProbe\n</Route>\n"
        "<Route ^/admin/>\n  AuthType basic ZERira\n  AuthStore ZERira\n"
        "  QV.Auth.Require permission admin\n  SetHandler zeRiraPermHandler\n</Route>\n";
    // The module reads the shared directory while it loads; the caller's value comes back.
    const char* saved = getenv("QVSHAREDDIR");
    std::string previous = saved != nullptr ? saved : "";
    setenv("QVSHAREDDIR", users_.sharedDirectory().c_str(), 1);
    std::string error;
    bool loaded = zerira_test::loadInProcess(scratch_.write("zerira.conf", config), &error);
    if (saved != nullptr) {
      setenv("QVSHAREDDIR", previous.c_str(), 1);
    } else {
      unsetenv("QVSHAREDDIR");
    }
    ASSERT_TRUE(loaded) << error;
    appweb::host::ListenerSettings settings;
    settings.port = 0;
    int port = 0;
    ASSERT_TRUE(zhost::startListener(settings, &error, &port)) << error;
    listening_ = true;
    base_ = "http://127.0.0.1:" + std::to_string(port);
  }

  void TearDown() override {
    if (listening_) {
      zhost::stopListener();
    }
  }

  zerira_login::HttpReply Post(zerira_login::CurlTransport& client, const std::string& path,
                               const Fields& fields) {
    zerira_login::HttpReply reply;
    std::string error;
    if (!client.post(path, fields, &reply, &error)) {
      findings_.Fail(path + ": no reply: " + error);
    }
    return reply;
  }

  long Get(const std::string& path, const std::string& user = "", const std::string& password = "",
           const std::string& cookie = "") {
    zerira_test::HttpClient client;
    zerira_test::HttpRequest request;
    request.url = base_ + path;
    request.cookie = cookie;
    if (!user.empty()) {
      request.user = user;
      request.password = password;
      request.auth = zerira_test::HttpRequest::Auth::kBasic;
    }
    zerira_test::HttpReply reply = client.send(request);
    if (reply.status == 0) {
      findings_.Fail(path + ": no reply: " + reply.error);
    }
    return reply.status;
  }

  // One exchange of "/login" or "/openkey" with checked statuses. `delay` waits between the two
  // requests (past the lifetime, the second is taken as a first request); `wrongProof` spoils
  // M; `mayFail` allows the failures of a user that the database changes meanwhile. True when
  // the login or key was stored.
  bool Exchange(zerira_login::CurlTransport& client, const std::string& path,
                const std::string& user, const std::string& password, bool wrongProof,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                bool mayFail = false) {
    const std::string what = path + " " + user;
    Fields first;
    if (!user.empty()) {
      first.emplace_back("username", user);
    }
    const Clock::time_point begun = Clock::now();
    zerira_login::HttpReply reply = Post(client, path, first);
    // A user deleted between the name check and the verifier lookup is a lookup failure: 500.
    findings_.Check(what + " first", reply.status,
                    mayFail ? std::set<long>{403, 500} : std::set<long>{403});
    zerira_login::AuthParams params;
    std::string error;
    if (!reply.hasAuthParams || !zerira_login::parseAuthParams(reply.authParams, &params, &error)) {
      if (!mayFail) {
        findings_.Fail(what + " first: no usable X-QV-AUTH-PARAMS " + error);
      }
      return false;
    }
    srpclient::Exchange exchange(zerira_login::moduleGroup(params.group), user, password);
    srpclient::Bytes a = exchange.start();
    if (!exchange.respond(params.salt, params.serverPublic)) {
      findings_.Fail(what + ": degenerate B");
      return false;
    }
    srpclient::Bytes proof = exchange.proof();
    if (wrongProof) {
      proof[3] ^= 0x40;
    }
    std::this_thread::sleep_for(delay);
    Fields second{{"ss", params.exchangeId}, {"A", base64Text(a)}, {"M", base64Text(proof)}};
    if (!user.empty()) {
      second.emplace_back("username", user);
    }
    reply = Post(client, path, second);
    if (delay.count() > 1500) {
      // The exchange expired and was swept: a new first request.
      findings_.Check(what + " late second", reply.status, {403});
      return false;
    }
    if (wrongProof) {
      findings_.Check(what + " wrong proof", reply.status, {403});
      return false;
    }
    // On a slow machine (an emulator, a sanitizer) an exchange may outlive its lifetime even
    // without a delay: a second request that came a lifetime or more after the first may find
    // it swept, and is then a new first request.
    const bool late = Clock::now() - begun >= std::chrono::seconds(1);
    std::set<long> allowed = mayFail ? std::set<long>{200, 403, 500} : std::set<long>{200};
    if (late) {
      allowed.insert(403);
    }
    findings_.Check(what + " second", reply.status, allowed);
    return reply.status == 200;
  }

  void Client(int index) {
    for (int round = 0; round < kRounds && Clock::now() < deadline_; ++round) {
      zerira_login::CurlTransport client(base_);
      const std::string cookieName = zerira_login::kSessionCookie;
      switch ((index + round) % 6) {
        case 0:  // a whole login, a permission-checked request on its session, the logout
          if (Exchange(client, "/login", "alice", "secret", false)) {
            const std::string cookie = cookieName + "=" + client.cookie(cookieName);
            findings_.Check("/admin/ as alice's session", Get("/admin/", "", "", cookie), {404});
            findings_.Check("/logout alice", Post(client, "/logout", {}).status, {200});
            findings_.Check("/logout again", Post(client, "/logout", {}).status, {400});
          }
          break;
        case 1:  // a wrong proof, and one that comes after the exchange expired
          Exchange(client, "/login", "bob", "hunter2", true);
          Exchange(client, "/login", "bob", "hunter2", false, std::chrono::milliseconds(2100));
          break;
        case 2:  // an anonymous key, then closing it twice
          if (Exchange(client, "/openkey", "", "", false)) {
            findings_.Check("/openkey stored", Post(client, "/openkey", {}).status, {200});
            findings_.Check("/closekey", Post(client, "/closekey", {}).status, {200});
            findings_.Check("/closekey again", Post(client, "/closekey", {}).status, {400});
          }
          break;
        case 3:  // abandoned exchanges for the sweep, the login page, nobody to log out
          findings_.Check("/login abandoned",
                          Post(client, "/login", {{"username", "alice"}}).status, {403});
          findings_.Check("/openkey abandoned", Post(client, "/openkey", {}).status, {403});
          findings_.Check("/login page", Post(client, "/login", {}).status, {403});
          findings_.Check("/logout nobody", Post(client, "/logout", {}).status, {400});
          findings_.Check("/login unknown", Post(client, "/login", {{"username", "nobody"}}).status,
                          {403});
          break;
        case 4:  // Basic credentials on the permission-checked route
          findings_.Check("/admin/ alice", Get("/admin/", "alice", "secret"), {404});
          findings_.Check("/admin/ bob", Get("/admin/", "bob", "hunter2"), {401});
          findings_.Check("/admin/ wrong password", Get("/admin/", "alice", "x"), {401});
          break;
        case 5:  // the user whom the database thread keeps changing
          if (Exchange(client, "/login", "carol", "one", false, std::chrono::milliseconds(0),
                       true)) {
            findings_.Check("/logout carol", Post(client, "/logout", {}).status, {200, 400});
          }
          break;
      }
    }
  }

  // Deletes carol, adds her again, changes her password back and forth, until told to stop.
  void ChangeUsers(const std::atomic<bool>& stop) {
    qvauth::Store store(users_.databasePath());
    int changes = 0;
    while (!stop.load() && Clock::now() < deadline_) {
      try {
        switch (changes++ % 3) {
          case 0:
            store.DeleteUser("carol");
            break;
          case 1:
            store.AddUser({"carol", qvauth::DigestHash("carol", "two"),
                           qvauth::NewVerifierText("carol", "two")});
            break;
          case 2:
            store.SetCredentials({"carol", qvauth::DigestHash("carol", "one"),
                                  qvauth::NewVerifierText("carol", "one")});
            break;
        }
      } catch (const std::exception& error) {
        findings_.Fail(std::string("database change: ") + error.what());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    changes_ = changes;
  }

  qvauth_test::QvauthFixture users_;
  zerira_test::ScratchDirectory scratch_;
  std::string base_;
  bool listening_ = false;
  Findings findings_;
  Clock::time_point deadline_;
  int changes_ = 0;
};

TEST_F(LoginStormTest, SixtyFourClientsGetOnlyAllowedRepliesAndLeaveNoExchange) {
  const Clock::time_point start = Clock::now();
  deadline_ = start + kStormLimit;
  std::atomic<bool> stop{false};
  std::thread database([&] { ChangeUsers(stop); });
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, i] { Client(i); });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  stop = true;
  database.join();
  EXPECT_LT(Clock::now(), deadline_) << "the storm did not finish in time";
  EXPECT_GT(changes_, 0);
  EXPECT_GT(findings_.total(), kClients * kRounds);
  for (const std::string& finding : findings_.list()) {
    ADD_FAILURE() << finding;
  }

  // Past the lifetime, one more request of the handler sweeps what the storm left.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(400, Get("/logout"));
  zerira_test::HttpClient client;
  EXPECT_EQ("exchanges=0", client.get(base_ + "/exchanges").body);
  std::printf(
      "storm: %d replies checked, %d database changes, %lld ms\n", findings_.total(), changes_,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

}  // namespace
