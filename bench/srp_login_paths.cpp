// Benchmark: one whole SRP-6a login ("/login", both requests) through the in-process server
// core with libmod_zerira.so loaded from a configuration file and the real user database, next
// to one bare 1024-bit modular exponentiation. The client side (the project's SRP client) is
// timed apart so that the server's share can be read off.
#include <string>

#include "in_process_support.h"

namespace {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "bench-password";

void BM_WholeSrpLogin(benchmark::State& state) {
  for (auto _ : state) {
    zerira_bench::InProcessTransport transport;
    zerira_login::LoginResult result;
    std::string error;
    if (!zerira_login::runLogin(transport, kUser, kPassword, false, &result, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}

// What the client computes in one login: A, then u, x, S, K and M1.
void BM_ClientSideOfLogin(benchmark::State& state) {
  zerira_bench::InProcessTransport transport;
  zerira_login::HttpReply reply;
  std::string error;
  transport.post("/login", {{"username", kUser}}, &reply, &error);
  zerira_login::AuthParams params;
  if (!zerira_login::parseAuthParams(reply.authParams, &params, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  srpclient::Group group = zerira_login::moduleGroup(params.group);
  for (auto _ : state) {
    srpclient::Exchange exchange(group, kUser, kPassword);
    benchmark::DoNotOptimize(exchange.start());
    if (!exchange.respond(params.salt, params.serverPublic)) {
      state.SkipWithError("degenerate B");
      return;
    }
  }
}

BENCHMARK(zerira_bench::BM_ModExp1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeSrpLogin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientSideOfLogin)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qvauth_test::QvauthFixture users;
  if (!users.AddUser(kUser, kPassword)) {
    zerira_bench::die("qvauth user add failed");
  }
  zerira_bench::loadServer(users, "LoadModule zeRiraModule " ZERIRA_MODULE_LIBRARY,
                           "AddHandler zeRiraHandler\n");
  return zerira_bench::runBenchmarks(argc, argv);
}
