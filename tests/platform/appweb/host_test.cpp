// zerira-host over loopback: configuration, routes, credentials, handlers, files, limits,
// bad requests and shutdown, with libcurl as the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host_harness.h"

namespace zerira_test {
namespace {

// Runs a real host process and sends it HTTP requests over loopback, then compares status,
// headers, body and error log with what is expected. The HostTest tests share one process started
// with this configuration, so its log, counters and documents carry over from test to test.
// Well-formed requests go through the curl client, malformed ones through a raw socket. The
// configuration and shutdown tests start hosts of their own, because theirs must refuse to start
// or be stopped halfway.
const char kConfig[] = R"(# The test server
Listen 127.0.0.1:0
ErrorLog @ERRORLOG@ level=4
Documents @DIR@/docs
LimitRequestBody 1000
LoadModule testModule @MODULE@
Test.Tag top
AddHandler testHandler
<Route ^/basic/>
  AuthStore testStore
  AuthType basic ZERira
  <Route ^/basic/inner/>
    Test.Tag inner
  </Route>
</Route>
<Route ^/digest/>
  AuthStore testStore
  AuthType digest ZERira
  AuthDigestQop auth
</Route>
<Route ^/digest2069/>
  AuthStore testStore
  AuthType digest ZERira
</Route>
<Route ^/order/>
  SetHandler declineHandler
  AddHandler firstHandler
  AddHandler secondHandler
</Route>
)";

class HostTest : public ::testing::Test {
 protected:
  // The documents are written before the host starts, and a failed start prints the host's stderr
  // and error log, since the child process's own output is otherwise lost to the test report.
  static void SetUpTestSuite() {
    dir_ = new ScratchDirectory;
    dir_->write("docs/hello.txt", "hello\n");
    dir_->write("docs/page.html", "<p>page</p>");
    dir_->write("outside.txt", "outside");
    // The link lies inside docs but its target lies outside, so a host that judged only the
    // requested path would serve it. RequestTable expects 403 for /link.txt.
    symlink(dir_->file("outside.txt").c_str(), dir_->file("docs/link.txt").c_str());
    host_ = new HostProcess;
    ASSERT_TRUE(host_->start(*dir_, kConfig)) << host_->stderrText() << host_->errorLog();
  }
  // The exit status is a check of its own: a host that ended badly after the last test still fails
  // the suite. The host is deleted before the directory that holds its documents.
  static void TearDownTestSuite() {
    EXPECT_EQ(host_->stop(), 0);
    delete host_;
    delete dir_;
  }
  static std::string url(const std::string& path) { return host_->baseUrl() + path; }

 public:
  // Public because rawStatusLine is a free function and cannot reach the protected members.
  static int port() { return host_->port(); }

 protected:
  static ScratchDirectory* dir_;
  static HostProcess* host_;
};

ScratchDirectory* HostTest::dir_ = nullptr;
HostProcess* HostTest::host_ = nullptr;

using Auth = HttpRequest::Auth;

// Sends raw bytes to the host and returns the first 12 bytes of its answer.
std::string rawStatusLine(const std::string& raw) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Failures come back as text that cannot equal a status line: "socket" here, and an empty string
  // when connecting, writing or reading fails.
  if (fd < 0)
    return "socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(HostTest::port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // A short write counts as failure, so a request that was cut off is not mistaken for one the
  // host found malformed.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, raw.data(), raw.size()) == static_cast<ssize_t>(raw.size())) {
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
      answer.assign(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // "HTTP/1.1 400" is exactly 12 characters: 8 for the version, a space and 3 for the status. On
  // an empty answer substr(0, 12) gives an empty string and does not throw.
  return answer.substr(0, 12);
}

// Each row is one request with its expected status and a fragment of the body. The /basic/t/info
// rows show that a route with a store still answers a request without credentials, as user "-",
// while wrong credentials give 401. The /order/ rows show handlers being tried in turn:
// /order/first is answered by "first", /order/other falls through to "second".
TEST_F(HostTest, RequestTable) {
  struct Case {
    const char* method;
    const char* path;
    Auth auth;
    const char* user;
    const char* password;
    long status;
    const char* body;  // a part the body must contain
  } cases[] = {
      {"GET", "/hello.txt", Auth::kNone, "", "", 200, "hello"},
      {"GET", "/missing.txt", Auth::kNone, "", "", 404, ""},
      {"GET", "/link.txt", Auth::kNone, "", "", 403, ""},
      {"POST", "/hello.txt", Auth::kNone, "", "", 405, ""},
      {"GET", "/t/info", Auth::kNone, "", "", 200, "user=- type=- route=default tag=top roles=-"},
      {"GET", "/basic/t/info", Auth::kNone, "", "", 200, "user=- type=- route=^/basic/"},
      {"GET", "/basic/t/info", Auth::kBasic, "alice", "secret", 200,
       "user=alice type=basic route=^/basic/ tag=top roles=reader writer"},
      {"GET", "/basic/t/info", Auth::kBasic, "alice", "wrong", 401, ""},
      {"GET", "/basic/t/info", Auth::kBasic, "bob", "secret", 401, ""},
      {"GET", "/basic/inner/t/info", Auth::kBasic, "alice", "secret", 200,
       "user=alice type=basic route=^/basic/inner/ tag=inner"},
      {"GET", "/basic/inner/t/info", Auth::kBasic, "alice", "wrong", 401, ""},
      {"GET", "/digest/t/need", Auth::kDigest, "alice", "secret", 200,
       "user=alice type=digest route=^/digest/ tag=top roles=reader writer"},
      {"GET", "/digest/t/need?a=1&b=two", Auth::kDigest, "alice", "secret", 200, "user=alice"},
      {"POST", "/digest/t/need", Auth::kDigest, "alice", "secret", 200, "user=alice"},
      {"GET", "/digest/t/need", Auth::kDigest, "alice", "wrong", 401, ""},
      {"GET", "/digest2069/t/need", Auth::kDigest, "alice", "secret", 200, "type=digest"},
      {"GET", "/digest2069/t/need", Auth::kDigest, "alice", "wrong", 401, ""},
      {"GET", "/order/first", Auth::kNone, "", "", 200, "first"},
      {"GET", "/order/other", Auth::kNone, "", "", 200, "second"},
      {"GET", "/t/param?name=q&q=hello%20world+x", Auth::kNone, "", "", 200, "hello world x"},
      {"GET", "/t/param?name=none", Auth::kNone, "", "", 200, "(none)"},
      {"GET", "/t/makepath", Auth::kNone, "", "", 200, "/docs/login.html"},
      {"GET", "/t/nothing", Auth::kNone, "", "", 404, "unknown test command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.user + ":" + c.password);
    // A new client for each row, since a client keeps its session between requests, as
    // SessionLoginNamesTheUser relies on, and a row must not depend on the one before.
    HttpClient client;
    HttpRequest request;
    request.method = c.method;
    request.url = url(c.path);
    request.auth = c.auth;
    request.user = c.user;
    request.password = c.password;
    if (request.method == "POST")
      request.body = "x=1";
    HttpReply reply = client.send(request);
    EXPECT_EQ(reply.status, c.status) << reply.error << reply.body;
    // An empty expected body matches any reply, because find("") returns 0.
    EXPECT_NE(reply.body.find(c.body), std::string::npos) << reply.body;
    if (c.status == 401) {
      std::string challenge = reply.header("WWW-Authenticate");
      // The lengths 5 and 6 are those of "Basic" and "Digest". Each 401 row names one of the two
      // schemes; a 401 row with kNone would be checked against "Digest".
      EXPECT_EQ(challenge.compare(0, c.auth == Auth::kBasic ? 5 : 6,
                                  c.auth == Auth::kBasic ? "Basic" : "Digest"),
                0)
          << challenge;
      EXPECT_NE(challenge.find("realm=\"ZERira\""), std::string::npos) << challenge;
    }
  }
  // The replies cannot show that declineHandler ran, since a later handler answers in its place,
  // so its log line is the evidence.
  EXPECT_NE(host_->errorLog().find("declineHandler asked for /order/first"), std::string::npos);
}

TEST_F(HostTest, FileHandlerTypesHeadAndEscapes) {
  HttpClient client;
  HttpReply page = client.get(url("/page.html"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(client.get(url("/hello.txt")).header("Content-Type"), "text/plain");
  HttpRequest head;
  head.method = "HEAD";
  head.url = url("/hello.txt");
  HttpReply headReply = client.send(head);
  EXPECT_EQ(headReply.status, 200);
  EXPECT_TRUE(headReply.body.empty());
  // Each path leads to outside.txt, which exists one level above the documents, so a host that
  // followed it would answer 200. For example docs/docs/../../outside.txt climbs twice and ends
  // beside docs.
  for (const char* path : {"/../outside.txt", "/docs/../../outside.txt", "/%2e%2e/outside.txt"}) {
    SCOPED_TRACE(path);
    HttpRequest request;
    request.url = url(path);
    // Without this curl resolves the dot segments itself and the host never sees them.
    request.pathAsIs = true;
    EXPECT_EQ(client.send(request).status, 403);
  }
}

// The wrong password serves as the probe. The route ^/basic/ checks credentials and answers 401,
// while the default route has no store, so a path that slipped past the pattern would not be
// refused this way. "/%2fbasic" becomes "//basic" once decoded.
TEST_F(HostTest, RepeatedSlashesFindTheRouteOfTheSinglePath) {
  HttpClient client;
  for (const char* path : {"//basic/t/info", "/basic//t/info", "/%2fbasic/t/info"}) {
    SCOPED_TRACE(path);
    HttpRequest request;
    request.url = url(path);
    request.pathAsIs = true;
    request.auth = Auth::kBasic;
    request.user = "alice";
    request.password = "wrong";
    HttpReply reply = client.send(request);
    EXPECT_EQ(reply.status, 401) << reply.body;
  }
}

TEST_F(HostTest, FormBodyIsParametersOnlyThroughAddParams) {
  HttpClient client;
  // In a form body "%2B" decodes to a plus sign and "+" to a space, so "x%2By+z" reads "x+y z".
  // The name occurs twice and the first value is the one returned.
  EXPECT_EQ(client.post(url("/t/param?name=a"), "a=x%2By+z&a=second").body, "x+y z");
  // The same body sent as another type is no form.
  HttpRequest request;
  request.method = "POST";
  request.url = url("/t/param?name=a");
  request.body = "a=1";
  request.contentType = "text/plain";
  EXPECT_EQ(client.send(request).body, "(none)");
}

TEST_F(HostTest, ErrorPageEscapesTheMessageAndNeverFormatsIt) {
  HttpClient client;
  // The message decodes to <script>%s%n%x</script>. Used as a format string it would lose its
  // percent sequences, and copied raw it would put a tag in the page, so the reply must hold the
  // sequences unchanged and the brackets as entities.
  HttpReply reply = client.get(url("/t/error?msg=%3Cscript%3E%25s%25n%25x%3C/script%3E"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
  EXPECT_NE(reply.body.find("&lt;script&gt;%s%n%x&lt;/script&gt;"), std::string::npos)
      << reply.body;
  EXPECT_EQ(reply.body.find("<script>"), std::string::npos);
}

TEST_F(HostTest, HeadersAreAddedOnceAndNeverSplit) {
  HttpClient client;
  // "%0d%0a" decodes to CR LF, so a value copied unchanged into the header block would end its
  // line and make Set-Cookie a header of its own.
  HttpReply reply = client.get(url("/t/header?value=a%0d%0aSet-Cookie:%20x=1"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("X-Test"), "one");
  EXPECT_FALSE(reply.hasHeader("X-Injected"));
  EXPECT_FALSE(reply.hasHeader("Set-Cookie"));
}

TEST_F(HostTest, LimitsAndBadRequestsRunNoHandlerAndKeepServing) {
  HttpClient client;
  // LimitRequestBody is 1000, so 1001 bytes are one too many. The next post carries 992 bytes,
  // "a=" and 990 letters, and must pass.
  HttpReply big = client.post(url("/t/alloc"), std::string(1001, 'a'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(client.post(url("/t/param?name=a"), "a=" + std::string(990, 'b')).status, 200);
  HttpRequest header;
  header.url = url("/t/info");
  header.headers.push_back("X-Big: " + std::string(70000, 'h'));
  EXPECT_EQ(client.send(header).status, 431);
  long lineStatus = client.get(url("/t/info?" + std::string(70000, 'q'))).status;
  // Which limit an overlong request line hits first is left open, so any of the three statuses for
  // an oversized request is accepted.
  EXPECT_TRUE(lineStatus == 414 || lineStatus == 431 || lineStatus == 413) << lineStatus;

  // Malformed requests over a raw socket.
  for (const char* raw :
       {"GET /t/info HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n",
        "GET /t/info HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
        "GET t/info HTTP/1.1\r\nHost: x\r\n\r\n", "GET /t/%zz HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    // In order: a header without a colon, a length that is no number, a target without its leading
    // slash and a percent escape without hex digits. The raw socket is needed because curl would
    // not send these as they stand.
    SCOPED_TRACE(raw);
    EXPECT_EQ(rawStatusLine(raw), "HTTP/1.1 400");
  }

  // The 200 that follows comes from the same process, which shows that a throwing handler costs
  // one request and not the host.
  HttpReply thrown = client.get(url("/t/throw"));
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(client.get(url("/hello.txt")).status, 200);
  // The body that was refused never reached a handler: its blocks were never allocated.
  EXPECT_EQ(host_->errorLog().find("POST /t/alloc 200"), std::string::npos);
}

TEST_F(HostTest, RequestMemoryIsFreedWhenTheRequestEnds) {
  HttpClient client;
  long before = std::stol(client.get(url("/t/freed")).body);
  EXPECT_EQ(client.get(url("/t/alloc")).status, 200);
  long after = std::stol(client.get(url("/t/freed")).body);
  // The difference is compared and not the count itself, since other tests use the same process.
  // Both readings must come from /t/freed around a single /t/alloc, or the 100 no longer holds.
  EXPECT_EQ(after - before, 100);
}

TEST_F(HostTest, SessionLoginNamesTheUser) {
  // One client for the whole test: the login belongs to its session, and a second client would not
  // be logged in.
  HttpClient client;
  EXPECT_EQ(client.get(url("/t/login?user=bob")).body, "0");
  HttpReply info = client.get(url("/basic/t/info"));
  EXPECT_NE(info.body.find("user=bob type=-"), std::string::npos) << info.body;
  // The session login wins over wrong credentials: no verification runs.
  HttpRequest request;
  request.url = url("/basic/t/info");
  request.auth = Auth::kBasic;
  request.user = "alice";
  request.password = "wrong";
  // RequestTable expects 401 for these same credentials, so the 200 here can only come from the
  // session.
  EXPECT_EQ(client.send(request).status, 200);
  EXPECT_EQ(client.get(url("/t/kill")).body, "0");
  // After the session is ended the same client is anonymous again, which shows that the login was
  // not kept elsewhere.
  EXPECT_NE(client.get(url("/basic/t/info")).body.find("user=-"), std::string::npos);
}

TEST_F(HostTest, AccessLinesAndForgedLinesInTheLog) {
  HttpClient client;
  client.get(url("/hello.txt"));
  // "%0a" decodes to a line feed, so a message logged as it came would start a second line that
  // looks like an entry of the log.
  client.get(url("/t/error?msg=x%0a2020-01-01%20error:%20forged"));
  std::string log = host_->errorLog();
  EXPECT_NE(log.find(" 2: GET /hello.txt 200 "), std::string::npos);
  EXPECT_EQ(log.find("\n2020-01-01 error: forged"), std::string::npos);
}

struct ConfigCase {
  const char* name;
  const char* config;
  const char* message;
};

TEST(HostConfigTest, RefusesBadConfigurationsBeforeListening) {
  const ConfigCase cases[] = {
      {"unknown", "Listen 127.0.0.1:0\nBogus 1\n", "zerira.conf:2: unknown directive Bogus"},
      {"section", "Listen 127.0.0.1:0\n<Directory />\n", "zerira.conf:2: unknown directive"},
      {"module before load", "Test.Tag x\n", "zerira.conf:1: unknown directive Test.Tag"},
      {"failing module", "LoadModule failingModule @MODULE@\n",
       "zerira.conf:1: module failingModule failed"},
      {"missing module", "LoadModule testModule @DIR@/none.so\n",
       "zerira.conf:1: cannot load module testModule"},
      {"directive fails", "LoadModule testModule @MODULE@\n\nTest.Fail x\n",
       "zerira.conf:3: directive Test.Fail failed"},
      {"unknown handler", "AddHandler nobody\n", "zerira.conf:1: unknown handler nobody"},
      {"unknown store", "<Route ^/a>\nAuthStore none\n</Route>\n",
       "zerira.conf:2: unknown auth store none"},
      {"open route", "<Route ^/a>\n", "missing </Route>"},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    HostProcess host;
    EXPECT_FALSE(host.start(dir, c.config));
    EXPECT_EQ(host.wait(), 1);
    EXPECT_NE(host.stderrText().find(c.message), std::string::npos) << host.stderrText();
  }
}

TEST(HostShutdownTest, FinishesRequestsInFlightThenRunsManagers) {
  ScratchDirectory dir;
  HostProcess host;
  ASSERT_TRUE(host.start(dir,
                         "Listen 127.0.0.1:0\nErrorLog @ERRORLOG@\nLoadModule testModule "
                         "@MODULE@\nAddHandler testHandler\n"));
  // Written by the client thread and read only after join, which is what makes the unguarded
  // access correct.
  HttpReply slow;
  std::thread client([&] {
    HttpClient c;
    slow = c.get(host.baseUrl() + "/t/sleep?ms=700");
  });
  // Gives the request time to reach its handler. Of the 700 ms sleep about 450 remain when stop is
  // called, so the host has to wait for it; the first number must stay well below the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(host.stop(), 0);
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "slept");
  std::string log = host.errorLog();
  size_t marked = log.find("test module state marked");
  size_t freed = log.find("test module state freed");
  ASSERT_NE(freed, std::string::npos) << log;
  // If the first line is missing, find gives npos, the largest size_t, so this comparison fails as
  // well.
  EXPECT_LT(marked, freed);
  HttpClient after;
  // No HTTP response carries status 0, so it means that nothing answered on the old port.
  EXPECT_EQ(after.get(host.baseUrl() + "/t/info").status, 0);
}

}  // namespace
}  // namespace zerira_test
