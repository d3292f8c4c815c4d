// Fuzz target: the login handler's parameters. Each input builds a whole first and second
// request ("/login", "/logout", "/openkey", "/closekey", GET or POST, query or form body) and
// sends them through the in-process server with the module loaded and the user alice (password
// "secret") in a temporary user database. The second request answers the first reply as an
// honest client would, or with parts of it replaced from the input.
//
// Properties: every reply's status is one that the handler's reply table allows for that
// request (500 never: the database and the login page are there); a first request of "/login"
// for alice, or of "/openkey", without an exchange identifier gets 403 with
// "X-QV-AUTH-PARAMS"; an honest second request gets 200 (with the user's XML for "/login");
// after the input, once the exchanges' lifetime has passed and one more request has swept the
// table, no exchange is left.
#include <fuzzer/FuzzedDataProvider.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base64.h"
#include "common/text_encoding.h"
#include "fuzz_check.h"
#include "host_harness.h"
#include "login_client.h"
#include "qvauth_fixture.h"
#include "srp_client.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using appweb::host::ResponseOutput;

qvauth_test::QvauthFixture* users = nullptr;
zerira_test::ScratchDirectory* scratch = nullptr;

const char* const kPaths[] = {"/login",    "/LOGIN",   "/openkey", "/logout",
                              "/closekey", "/OpenKey", "/loginx"};
const char* const kNames[] = {"alice", "ALICE", "Alice", "bob", ""};

enum Command { kLogin, kLogout, kOpenKey, kCloseKey, kOther };

Command commandOf(const std::string& path) {
  if (strcasecmp(path.c_str(), "/login") == 0)
    return kLogin;
  if (strcasecmp(path.c_str(), "/logout") == 0)
    return kLogout;
  if (strcasecmp(path.c_str(), "/openkey") == 0)
    return kOpenKey;
  if (strcasecmp(path.c_str(), "/closekey") == 0)
    return kCloseKey;
  return kOther;
}

// The statuses of the handler's reply table for a command (GET or POST).
bool allowed(Command command, int status) {
  switch (command) {
    case kLogin:
    case kOpenKey:
      return status == 200 || status == 400 || status == 403;
    case kLogout:
    case kCloseKey:
      return status == 200 || status == 400;
    case kOther:
      // Not the handler's: the file handler answers.
      return status == 404 || status == 403 || status == 405;
  }
  return false;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

std::string header(const ResponseOutput& out, const char* name) {
  for (const auto& entry : out.headers) {
    if (strcasecmp(entry.first.c_str(), name) == 0) {
      return entry.second;
    }
  }
  return "";
}

bool hasHeader(const ResponseOutput& out, const char* name) {
  for (const auto& entry : out.headers) {
    if (strcasecmp(entry.first.c_str(), name) == 0) {
      return true;
    }
  }
  return false;
}

std::string encode(const srpclient::Bytes& bytes) {
  std::string text = zerira_test::base64Text(bytes);
  FUZZ_CHECK(!text.empty() || bytes.empty());
  return text;
}

struct Request {
  std::string method = "GET";
  std::string path = "/login";
  Fields fields;
  std::string raw;  // appended to the query or body as it is
  std::string cookie;
};

ResponseOutput send(const Request& request) {
  std::string form;
  for (const auto& field : request.fields) {
    form += (form.empty() ? "" : "&") + zerira_test::percentEncoded(field.first) + "=" +
            zerira_test::percentEncoded(field.second);
  }
  form += request.raw;
  std::vector<std::pair<std::string, std::string>> headers;
  if (!request.cookie.empty()) {
    headers.emplace_back("Cookie", request.cookie);
  }
  std::string target = request.path;
  std::string body;
  if (request.method == "POST") {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    body = form;
  } else if (!form.empty()) {
    target += "?" + form;
  }
  ResponseOutput out = zerira_test::serveInProcess(request.method, target, headers, body);
  if (std::getenv("LOGIN_FUZZER_TRACE") != nullptr) {
    // Reproducing a finding: LOGIN_FUZZER_TRACE=1 login_fuzzer INPUT shows each exchange.
    std::fprintf(stderr, "%s %s [%s] -> %d %s\n", request.method.c_str(), target.c_str(),
                 body.c_str(), out.status, out.body.substr(0, 80).c_str());
  }
  return out;
}

// The session cookie a reply sets, as a Cookie header value; "" when none.
std::string cookieOf(const ResponseOutput& out) {
  std::string value = header(out, "Set-Cookie");
  return value.substr(0, value.find(';'));
}

Request firstRequest(FuzzedDataProvider& input) {
  Request request;
  request.method = input.ConsumeBool() ? "POST" : "GET";
  request.path = input.PickValueInArray(kPaths);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;
    case 1:
      request.fields.emplace_back("username", input.PickValueInArray(kNames));
      break;
    default:
      request.fields.emplace_back("username", input.ConsumeRandomLengthString(64));
      break;
  }
  if (input.ConsumeIntegralInRange(0, 3) == 0) {
    request.fields.emplace_back("ss", input.ConsumeRandomLengthString(64));
  }
  if (input.ConsumeIntegralInRange(0, 3) == 0) {
    request.raw = input.ConsumeRandomLengthString(64);
  }
  return request;
}

// The second request: the first one's path and the reply's identifier, with A and M of an
// honest client (or replaced), the user name as before (or replaced). Sets *honest when the
// request is exactly what a client with the right password sends.
Request secondRequest(FuzzedDataProvider& input, const Request& first, const ResponseOutput& reply,
                      bool* honest) {
  Request request;
  request.method = input.ConsumeBool() ? "POST" : "GET";
  request.path = first.path;
  request.cookie = cookieOf(reply);
  *honest = false;
  const Command command = commandOf(first.path);
  zerira_login::AuthParams params;
  std::string error;
  const bool offered =
      hasHeader(reply, "X-QV-AUTH-PARAMS") &&
      zerira_login::parseAuthParams(header(reply, "X-QV-AUTH-PARAMS"), &params, &error);
  const int mode = input.ConsumeIntegralInRange(0, 7);
  std::string a = input.ConsumeRandomLengthString(300);
  std::string m = input.ConsumeRandomLengthString(64);
  if (offered && mode <= 4) {
    const std::string user = command == kLogin ? "alice" : "";
    const std::string password = command == kLogin ? "secret" : "";
    srpclient::Exchange exchange(zerira_login::moduleGroup(params.group), user, password);
    srpclient::Bytes publicValue = exchange.start();
    if (exchange.respond(params.salt, params.serverPublic)) {
      srpclient::Bytes proof = exchange.proof();
      if (mode == 1 && !proof.empty()) {
        proof[input.ConsumeIntegralInRange<size_t>(0, proof.size() - 1)] ^=
            static_cast<unsigned char>(1 + input.ConsumeIntegralInRange(0, 254));
      }
      *honest = mode == 0;
      if (mode != 2) {
        a = encode(publicValue);
      }
      if (mode != 3) {
        m = encode(proof);
      }
    }
  }
  request.fields.emplace_back(
      "ss", offered && mode != 5 ? params.exchangeId : input.ConsumeRandomLengthString(64));
  if (mode != 6) {
    request.fields.emplace_back("A", a);
  }
  if (mode != 7) {
    request.fields.emplace_back("M", m);
  }
  for (const auto& field : first.fields) {
    if (field.first == "username") {
      const bool same = input.ConsumeBool();
      request.fields.emplace_back("username", same ? field.second : input.PickValueInArray(kNames));
      const std::string lower = lowerAscii(request.fields.back().second);
      *honest = *honest && (command != kLogin || lower == "alice" || lower.empty());
    }
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  users = new qvauth_test::QvauthFixture;
  FUZZ_CHECK(users->AddUser("alice", "secret"));
  scratch = new zerira_test::ScratchDirectory;
  std::atexit([] {
    delete scratch;
    delete users;
  });
  FUZZ_CHECK(setenv("QVSHAREDDIR", users->sharedDirectory().c_str(), 1) == 0);
  std::ofstream(scratch->path() + "/login.html") << "<html>login</html>\n";
  const std::string config = scratch->path() + "/zerira.conf";
  std::ofstream(config) << "ErrorLog stderr level=0\nDocuments " << scratch->path()
                        << "\nLoadModule zeRiraExchangeProbe " ZERIRA_EXCHANGE_PROBE
                           "\nQV.Auth.SessionTimeout 2\nAddHandler zeRiraHandler\n"
                           "<Route ^/exchanges>\nSetHandler zeRiraExchangeProbe\n</Route>\n";
  std::string error;
  if (!zerira_test::loadInProcess(config, &error)) {
    std::fprintf(stderr, "login_fuzzer: %s\n", error.c_str());
    FUZZ_CHECK(false);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Request first = firstRequest(input);
  const ResponseOutput reply = send(first);
  const Command command = commandOf(first.path);
  FUZZ_CHECK(allowed(command, reply.status));

  std::string name;
  bool withId = false;
  for (const auto& field : first.fields) {
    name = field.first == "username" ? field.second : name;
    withId = withId || field.first == "ss";
  }
  const std::string lower = lowerAscii(name);
  if (!withId && first.raw.empty() &&
      ((command == kLogin && lower == "alice") || command == kOpenKey)) {
    FUZZ_CHECK(reply.status == 403 && hasHeader(reply, "X-QV-AUTH-PARAMS"));
  }

  bool honest = false;
  const Request second = secondRequest(input, first, reply, &honest);
  const ResponseOutput answer = send(second);
  FUZZ_CHECK(allowed(command, answer.status));
  if (honest && second.raw.empty()) {
    FUZZ_CHECK(answer.status == 200);
    if (command == kLogin) {
      FUZZ_CHECK(answer.body.rfind("<?xml", 0) == 0);
    }
  }

  // Whatever the session holds goes (logout, then the key), and every exchange ages out.
  const std::string cookie = cookieOf(answer).empty() ? second.cookie : cookieOf(answer);
  if (!cookie.empty()) {
    Request logout;
    logout.path = "/logout";
    logout.cookie = cookie;
    FUZZ_CHECK(allowed(kLogout, send(logout).status));
    logout.path = "/closekey";
    FUZZ_CHECK(allowed(kCloseKey, send(logout).status));
  }
  FUZZ_CHECK(zerira_test::serveInProcess("GET", "/exchanges/expire").status == 200);
  FUZZ_CHECK(zerira_test::serveInProcess("GET", "/logout").status == 400);
  const ResponseOutput left = zerira_test::serveInProcess("GET", "/exchanges");
  FUZZ_CHECK(left.body == "exchanges=0");
  return 0;
}
