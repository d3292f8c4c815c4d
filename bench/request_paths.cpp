// Benchmark: the request paths of the module on the real user database, next to one bare
// 1024-bit modular exponentiation. The in-process server core loads, from a configuration file,
// the module together with a probe handler that times one callback on the real connection and
// route of the request it serves: the store's Basic and Digest verification, the permission
// check, and the user-database work of one verification. Whole requests (route, credentials,
// permission handler, file) are timed too, and one anonymous file request as the server's own
// share.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <cstdlib>
#include <string>

#include "in_process_support.h"

namespace {

using zerira_bench::die;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "bench-password";

// Routes: the probe behind Basic and Digest credentials, and pages behind the permission
// handler, each requiring one permission of the user's own and one of a group's.
const char kRoutes[] =
    "<Route ^/basic/>\n"
    "  AuthType basic ZERira\n  AuthStore ZERira\n  QV.Auth.Require permission admin browse\n"
    "  SetHandler zeRiraCallbackProbe\n</Route>\n"
    "<Route ^/digest/>\n"
    "  AuthType digest ZERira\n  AuthStore ZERira\n  AuthDigestQop auth\n"
    "  QV.Auth.Require permission admin browse\n  SetHandler zeRiraCallbackProbe\n</Route>\n"
    "<Route ^/page/>\n"
    "  AuthType basic ZERira\n  AuthStore ZERira\n  QV.Auth.Require permission admin browse\n"
    "  SetHandler zeRiraPermHandler\n</Route>\n"
    "<Route ^/dpage/>\n"
    "  AuthType digest ZERira\n  AuthStore ZERira\n  AuthDigestQop auth\n"
    "  QV.Auth.Require permission admin browse\n  SetHandler zeRiraPermHandler\n</Route>\n";

std::string md5Hex(const std::string& text) {
  CryptoPP::Weak::MD5 md5;
  unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string hex;
  CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
  encoder.Put(digest, sizeof digest);
  encoder.MessageEnd();
  return hex;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers& basicHeaders() {
  static const Headers headers = {zerira_bench::basicAuthorization(kUser, kPassword)};
  return headers;
}

// A Digest client (qop=auth) of one URI: takes a nonce from the permission handler's challenge
// (a route without credentials lets an anonymous request pass, so only a refusal asks) and counts
// nc up, taking a fresh nonce long before the server's lifetime of one ends.
class DigestClient {
 public:
  explicit DigestClient(std::string uri) : uri_(std::move(uri)) {}

  Headers next() {
    if (nonce_.empty() || count_ >= 20000) {
      challenge();
    }
    ++count_;
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", count_);
    const std::string cnonce = "0a4f113b";
    std::string ha1 = md5Hex(std::string(kUser) + ":ZERira:" + kPassword);
    std::string ha2 = md5Hex("GET:" + uri_);
    std::string response = md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return {{"Authorization", std::string("Digest username=\"") + kUser +
                                  "\", realm=\"ZERira\", nonce=\"" + nonce_ + "\", uri=\"" + uri_ +
                                  "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce +
                                  "\", response=\"" + response + "\", algorithm=MD5"}};
  }

 private:
  void challenge() {
    appweb::host::ResponseOutput out = zerira_test::serveInProcess("GET", "/dpage/");
    for (const auto& header : out.headers) {
      if (strcasecmp(header.first.c_str(), "WWW-Authenticate") == 0) {
        size_t at = header.second.find("nonce=\"");
        if (at != std::string::npos) {
          at += 7;
          nonce_ = header.second.substr(at, header.second.find('"', at) - at);
          count_ = 0;
          return;
        }
      }
    }
    die("no Digest challenge on /dpage/ (status " + std::to_string(out.status) + ")");
  }

  std::string uri_, nonce_;
  unsigned count_ = 0;
};

// One probe request; the time of the callback alone becomes the iteration's time.
void probe(benchmark::State& state, const std::string& uri, const Headers& headers) {
  appweb::host::ResponseOutput out = zerira_test::serveInProcess("GET", uri, headers);
  long long ns = 0;
  int result = -1;
  if (out.status != 200 || std::sscanf(out.body.c_str(), "ns=%lld result=%d", &ns, &result) != 2) {
    state.SkipWithError(("probe " + uri + " answered " + std::to_string(out.status)).c_str());
    return;
  }
  // The permission check lets the request pass (1); the others succeed with 1.
  if (result != 1) {
    state.SkipWithError(("probe " + uri + " gave " + std::to_string(result)).c_str());
    return;
  }
  state.SetIterationTime(static_cast<double>(ns) * 1e-9);
}

void BM_VerifyUserBasic(benchmark::State& state) {
  for (auto _ : state) {
    probe(state, "/basic/verify", basicHeaders());
  }
}

void BM_VerifyUserDigest(benchmark::State& state) {
  DigestClient client("/digest/verify");
  for (auto _ : state) {
    probe(state, "/digest/verify", client.next());
  }
}

void BM_PermCheckMatch(benchmark::State& state) {
  for (auto _ : state) {
    probe(state, "/basic/perm", basicHeaders());
  }
}

void BM_DatabaseWorkOfVerify(benchmark::State& state) {
  for (auto _ : state) {
    probe(state, "/basic/db", basicHeaders());
  }
}

void expectPage(benchmark::State& state, const appweb::host::ResponseOutput& out) {
  if (out.status != 200) {
    state.SkipWithError(("page answered " + std::to_string(out.status)).c_str());
  }
}

void BM_WholeRequestBasic(benchmark::State& state) {
  for (auto _ : state) {
    expectPage(state, zerira_test::serveInProcess("GET", "/page/", basicHeaders()));
  }
}

void BM_WholeRequestDigest(benchmark::State& state) {
  DigestClient client("/dpage/");
  for (auto _ : state) {
    Headers headers = client.next();
    expectPage(state, zerira_test::serveInProcess("GET", "/dpage/", headers));
  }
}

void BM_WholeRequestAnonymousFile(benchmark::State& state) {
  for (auto _ : state) {
    expectPage(state, zerira_test::serveInProcess("GET", "/index.html"));
  }
}

BENCHMARK(zerira_bench::BM_ModExp1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyUserBasic)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyUserDigest)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PermCheckMatch)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DatabaseWorkOfVerify)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRequestBasic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRequestDigest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRequestAnonymousFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qvauth_test::QvauthFixture users;
  if (!users.AddUser(kUser, kPassword)) {
    die("qvauth user add failed");
  }
  zerira_bench::qvauth(users, {"user", "grant", kUser, "admin"});
  zerira_bench::qvauth(users, {"group", "add", "staff"});
  zerira_bench::qvauth(users, {"group", "grant", "staff", "browse"});
  zerira_bench::qvauth(users, {"member", "add", kUser, "staff"});
  std::string docs = users.scratchPath("docs/page");
  std::string dpage = users.scratchPath("docs/dpage");
  std::string mkdir = "mkdir -p '" + docs + "' '" + dpage + "'";
  if (std::system(mkdir.c_str()) != 0) {
    die("cannot make " + docs);
  }
  std::ofstream(docs + "/index.html") << "page\n";
  std::ofstream(dpage + "/index.html") << "page\n";
  zerira_bench::loadServer(users, "LoadModule zeRiraCallbackProbe " ZERIRA_BENCH_PROBE_MODULE,
                           kRoutes);
  return zerira_bench::runBenchmarks(argc, argv);
}
