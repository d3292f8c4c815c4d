// Bad input over HTTP to zerira-host with the module and the real user database: each row gets
// a defined status, and the server answers a good request right after it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appweb.h"
#include "base64.h"
#include "common/text_encoding.h"
#include "curl_transport.h"
#include "host_support.h"
#include "login_client.h"
#include "qvauth_fixture.h"
#include "srp_client.h"

namespace {

using zerira_test::base64Text;
using zerira_test::percentEncoded;

using Fields = std::vector<std::pair<std::string, std::string>>;
using zerira_test::HttpClient;
using zerira_test::HttpReply;
using zerira_test::HttpRequest;

constexpr char kLoginPage[] = "<html><body>login here</body></html>\n";
constexpr size_t kMebibyte = 1 << 20;

std::string form(const Fields& fields) {
  std::string text;
  for (const auto& field : fields) {
    text += (text.empty() ? "" : "&") + field.first + "=" + percentEncoded(field.second);
  }
  return text;
}

std::string md5(const std::string& text) {
  return mprGetMD5WithPrefix(text.data(), static_cast<ssize>(text.size()), nullptr);
}

// Base64 of a number's big-endian bytes.
std::string numberText(const CryptoPP::Integer& value) {
  return base64Text(srpclient::minimalBytes(value));
}

class BadInputHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(users_.AddUser("alice", "secret"));
    ASSERT_EQ(0, users_.Run({"user", "grant", "alice", "admin"}).exitCode);
    ASSERT_TRUE(users_.AddUser("bob", "hunter2"));
    ASSERT_TRUE(dir_.ok());
    std::string docs = dir_.file("docs");
    mkdir(docs.c_str(), 0700);
    std::ofstream(docs + "/login.html") << kLoginPage;
    const std::string routes =
        "LimitRequestBody 2200000\nTimeout 2\nAddHandler zeRiraHandler\n"
        "<Route ^/basic/>\n  AuthType basic ZERira\n  AuthStore ZERira\n"
        "  QV.Auth.Require permission admin\n  SetHandler zeRiraPermHandler\n</Route>\n"
        "<Route ^/digest/>\n  AuthType digest ZERira\n  AuthStore ZERira\n  AuthDigestQop auth\n"
        "  QV.Auth.Require permission admin\n  SetHandler zeRiraPermHandler\n</Route>\n";
    ASSERT_TRUE(host_.Start(dir_, routes, users_.sharedDirectory()))
        << host_.Log() << host_.Stderr();
  }

  // The good request after every row: the login page.
  void ExpectServing() {
    HttpClient client;
    HttpReply reply = client.get(host_.Url("/login"));
    EXPECT_EQ(403, reply.status);
    EXPECT_EQ(kLoginPage, reply.body);
  }

  // A first "/login" for the user on its own client; the parsed reply header.
  zerira_login::AuthParams First(zerira_login::CurlTransport& client, const std::string& user) {
    zerira_login::HttpReply reply;
    std::string error;
    EXPECT_TRUE(client.post("/login", {{"username", user}}, &reply, &error)) << error;
    zerira_login::AuthParams params;
    EXPECT_TRUE(zerira_login::parseAuthParams(reply.authParams, &params, &error)) << error;
    return params;
  }

  // A's and M's text of an honest client answering `params` for the user.
  static std::pair<std::string, std::string> Honest(const zerira_login::AuthParams& params,
                                                    const std::string& user,
                                                    const std::string& password) {
    srpclient::Exchange exchange(zerira_login::moduleGroup(params.group), user, password);
    srpclient::Bytes a = exchange.start();
    EXPECT_TRUE(exchange.respond(params.salt, params.serverPublic));
    return {base64Text(a), base64Text(exchange.proof())};
  }

  long Post(zerira_login::CurlTransport& client, const Fields& fields,
            std::string* body = nullptr) {
    zerira_login::HttpReply reply;
    std::string error;
    EXPECT_TRUE(client.post("/login", fields, &reply, &error)) << error;
    if (body != nullptr) {
      *body = reply.body;
    }
    return reply.status;
  }

  // Sends raw bytes on a new connection and reads until the server closes it (or 10 s pass);
  // gives the status of the first reply line, 0 when there was none.
  long Raw(const std::string& bytes) {
    int fd = Connect();
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
    std::string reply = ReadAll(fd);
    close(fd);
    return StatusOf(reply);
  }

  int Connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(host_.Url("").substr(17))));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
  }

  static std::string ReadAll(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return reply;
      }
      reply.append(buffer, static_cast<size_t>(n));
    }
  }

  static long StatusOf(const std::string& reply) {
    return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stol(reply.substr(9, 3)) : 0;
  }

  qvauth_test::QvauthFixture users_;
  zerira_test::ScratchDirectory dir_{"bad-input"};
  zerira_test::Host host_;
};

struct SecondCase {
  const char* name;
  std::function<std::string(const std::string& honest)> a;  // the A sent, from the honest one
  std::function<std::string(const std::string& honest)> m;
  long status;
};

TEST_F(BadInputHostTest, SecondRequestsWithBadAOrMGetTheirStatusAndTheServerGoesOn) {
  auto same = [](const std::string& honest) { return honest; };
  auto text = [](const std::string& value) {
    return [value](const std::string&) { return value; };
  };
  // The modulus of the exchange's own group is filled in per row (the group is drawn per user).
  const SecondCase cases[] = {
      {"A not base64", text("!!!!"), same, 400},
      {"M not base64", same, text("ab$d"), 400},
      {"A empty", text(""), same, 400},
      {"M empty", same, text(""), 400},
      {"A huge (1 MiB)", text(std::string(kMebibyte, 'A')), same, 400},
      {"M huge (1 MiB)", same, text(std::string(kMebibyte, 'Q')), 403},
      {"A = 0", text("AA=="), same, 400},
      {"A longer than N", text(base64Text(srpclient::Bytes(129, 0x5a))), same, 400},
      {"A and M of another password", same, text(std::string(27, 'A') + "="), 403},
  };
  for (const SecondCase& c : cases) {
    SCOPED_TRACE(c.name);
    zerira_login::CurlTransport client(host_.Url(""));
    zerira_login::AuthParams params = First(client, "alice");
    auto honest = Honest(params, "alice", "secret");
    EXPECT_EQ(c.status, Post(client, {{"ss", params.exchangeId},
                                      {"A", c.a(honest.first)},
                                      {"M", c.m(honest.second)}}));
    ExpectServing();
  }

  // A = N and A = 2N of the exchange's own group: degenerate, refused.
  for (int multiple : {1, 2}) {
    SCOPED_TRACE("A = " + std::to_string(multiple) + "N");
    zerira_login::CurlTransport client(host_.Url(""));
    zerira_login::AuthParams params = First(client, "alice");
    const srpclient::Group group = zerira_login::moduleGroup(params.group);
    auto honest = Honest(params, "alice", "secret");
    EXPECT_EQ(400, Post(client, {{"ss", params.exchangeId},
                                 {"A", numberText(group.modulus * multiple)},
                                 {"M", honest.second}}));
    ExpectServing();
  }
}

TEST_F(BadInputHostTest, BadExchangeIdentifiersAreNewFirstRequests) {
  // Random bytes: no exchange of that name, so a first request for the user name sent.
  {
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 48; ++i) {
      bytes += static_cast<char>(random() & 0xff);
    }
    zerira_login::CurlTransport client(host_.Url(""));
    zerira_login::HttpReply reply;
    std::string error;
    ASSERT_TRUE(
        client.post("/login", {{"ss", bytes}, {"A", "AQ=="}, {"M", "AQ=="}}, &reply, &error));
    EXPECT_EQ(403, reply.status);
    EXPECT_EQ(kLoginPage, reply.body);
    ExpectServing();
  }
  // Another user's exchange, answered with alice's password: the proof is wrong for bob.
  {
    zerira_login::CurlTransport bob(host_.Url("")), mallory(host_.Url(""));
    zerira_login::AuthParams params = First(bob, "bob");
    auto forged = Honest(params, "alice", "secret");
    EXPECT_EQ(403, Post(mallory, {{"ss", params.exchangeId},
                                  {"A", forged.first},
                                  {"M", forged.second},
                                  {"username", "alice"}}));
    // The exchange is gone: bob's own honest answer is now a first request without a name.
    auto honest = Honest(params, "bob", "hunter2");
    std::string body;
    EXPECT_EQ(403, Post(bob, {{"ss", params.exchangeId}, {"A", honest.first}, {"M", honest.second}},
                        &body));
    EXPECT_EQ(kLoginPage, body);
    ExpectServing();
  }
  // Reused after success: the identifier served its one second request.
  {
    zerira_login::CurlTransport client(host_.Url(""));
    zerira_login::AuthParams params = First(client, "alice");
    auto honest = Honest(params, "alice", "secret");
    const Fields second{{"ss", params.exchangeId}, {"A", honest.first}, {"M", honest.second}};
    EXPECT_EQ(200, Post(client, second));
    zerira_login::CurlTransport replay(host_.Url(""));
    std::string body;
    EXPECT_EQ(403, Post(replay, second, &body));
    EXPECT_EQ(kLoginPage, body);
    ExpectServing();
  }
}

// A name with a NUL is not taken at all (it would read as "alice"): the login page. The others
// are names the database does not know.
TEST_F(BadInputHostTest, BadUserNamesAreNeverAUserTheDatabaseKnows) {
  const struct {
    const char* name;
    std::string user;
  } cases[] = {
      {"NUL inside", std::string("alice\0x", 7)},
      {"NUL at the end", std::string("alice\0", 6)},
      {"control characters", "al\x01\x1b[2Jice\r\n"},
      {"10 kB", std::string(10000, 'a')},
      {"not UTF-8", "\xff\xfe\xc3\x28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    HttpReply reply = client.post(host_.Url("/login"), "username=" + percentEncoded(c.user));
    EXPECT_EQ(403, reply.status);
    EXPECT_FALSE(reply.hasHeader("X-QV-AUTH-PARAMS")) << reply.header("X-QV-AUTH-PARAMS");
    if (c.user.find('\0') != std::string::npos) {
      EXPECT_EQ(kLoginPage, reply.body);
    }
    ExpectServing();
  }
}

TEST_F(BadInputHostTest, BadCredentialHeadersAreRefusedWith401) {
  HttpClient probe;
  HttpReply challenge = probe.get(host_.Url("/digest/"));
  ASSERT_EQ(401, challenge.status);
  std::string offer = challenge.header("WWW-Authenticate");
  size_t at = offer.find("nonce=\"");
  ASSERT_NE(std::string::npos, at) << offer;
  const std::string nonce = offer.substr(at + 7, offer.find('"', at + 7) - at - 7);
  auto digest = [&](const std::string& realm, const std::string& useNonce, const std::string& nc,
                    const std::string& uri, bool withResponse) {
    const std::string ha1 = md5("alice:ZERira:secret");
    const std::string ha2 = md5("GET:" + uri);
    const std::string response = md5(ha1 + ":" + useNonce + ":" + nc + ":c0ffee:auth:" + ha2);
    return "Authorization: Digest username=\"alice\", realm=\"" + realm + "\", nonce=\"" +
           useNonce + "\", uri=\"" + uri + "\", qop=auth, nc=" + nc + ", cnonce=\"c0ffee\"" +
           (withResponse ? ", response=\"" + response + "\"" : "");
  };
  std::string forged = nonce;
  forged[40] = forged[40] == 'a' ? 'b' : 'a';

  // Good credentials pass the permission handler (no page there: 404); then the same count again.
  const struct {
    const char* name;
    const char* path;
    std::string header;
    long status;
  } cases[] = {
      {"Basic: good", "/basic/", "Authorization: Basic " + std::string("YWxpY2U6c2VjcmV0"), 404},
      {"Basic: not base64", "/basic/", "Authorization: Basic !!!not*base64", 401},
      {"Basic: no ':'", "/basic/", "Authorization: Basic YWxpY2U=", 401},
      {"Basic: empty", "/basic/", "Authorization: Basic ", 401},
      {"Digest: missing response", "/digest/",
       digest("ZERira", nonce, "00000001", "/digest/", false), 401},
      {"Digest: wrong realm", "/digest/", digest("Other", nonce, "00000001", "/digest/", true),
       401},
      {"Digest: forged nonce", "/digest/", digest("ZERira", forged, "00000001", "/digest/", true),
       401},
      {"Digest: good", "/digest/", digest("ZERira", nonce, "00000002", "/digest/", true), 404},
      {"Digest: replayed nc", "/digest/", digest("ZERira", nonce, "00000002", "/digest/", true),
       401},
      {"Digest: uri differs from the request", "/digest/",
       digest("ZERira", nonce, "00000003", "/digest/other", true), 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    HttpRequest request;
    request.url = host_.Url(c.path);
    request.headers = {c.header};
    EXPECT_EQ(c.status, client.send(request).status);
    ExpectServing();
  }
}

TEST_F(BadInputHostTest, OversizedRequestsGetTheirStatus) {
  // A body over LimitRequestBody: 413, the body unread.
  {
    HttpClient client;
    HttpReply reply =
        client.post(host_.Url("/login"), "username=alice&pad=" + std::string(3 * kMebibyte, 'x'));
    EXPECT_EQ(413, reply.status);
    ExpectServing();
  }
  // 200 headers: libmicrohttpd's header memory runs out first.
  {
    std::string request = "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 200; ++i) {
      request += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'v') + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    EXPECT_EQ(431, Raw(request));
    ExpectServing();
  }
}

TEST_F(BadInputHostTest, ASlowClientIsClosedWhileOthersAreServed) {
  // One byte a second: the connection never idles as long as Timeout 2, so only the request
  // deadline closes it; meanwhile other clients are served at once.
  int fd = Connect();
  const std::string request = "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    if (send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    ExpectServing();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8)) {
      break;
    }
  }
  close(fd);
  EXPECT_TRUE(closed) << "the slow connection stayed open";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ExpectServing();
}

}  // namespace
