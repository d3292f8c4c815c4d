// Benchmark: one whole server-side SRP-6a exchange next to the three bare modular
// exponentiations it needs, and the engine's SHA-1 next to Crypto++'s, with their ratios.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "srp/cstr.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp/sha1.h"
#include "test_support.h"

namespace {

using CryptoPP::Integer;
using srptest::Bytes;

using srptest::fromHex;
using srptest::rfc5054::kModulusHex;
using srptest::rfc5054::kPublicAHex;
using srptest::rfc5054::kSaltHex;
using srptest::rfc5054::kUser;
using srptest::rfc5054::kVerifierHex;

const Bytes modulus = fromHex(kModulusHex);
const Bytes generator = {2};
const Bytes salt = fromHex(kSaltHex);
const Bytes verifier = fromHex(kVerifierHex);
// The client value A of RFC 5054's example user.
const Bytes clientPublic = fromHex(kPublicAHex);

// The client's part of the full-form proof that does not depend on B and K:
// H(N) xor H(g) | H(I) | s, absorbed once.
Sha1Context proofPrefix() {
  unsigned char hashN[kSha1DigestSize];
  unsigned char hashG[kSha1DigestSize];
  unsigned char hashI[kSha1DigestSize];
  Sha1Context c;
  sha1Init(&c);
  sha1Update(&c, modulus.data(), static_cast<uint32_t>(modulus.size()));
  sha1Final(hashN, &c);
  sha1Init(&c);
  sha1Update(&c, generator.data(), 1);
  sha1Final(hashG, &c);
  sha1Init(&c);
  sha1Update(&c, reinterpret_cast<const unsigned char*>(kUser), 5);
  sha1Final(hashI, &c);
  for (uint32_t i = 0; i < kSha1DigestSize; ++i) {
    hashN[i] ^= hashG[i];
  }
  sha1Init(&c);
  sha1Update(&c, hashN, kSha1DigestSize);
  sha1Update(&c, hashI, kSha1DigestSize);
  sha1Update(&c, salt.data(), static_cast<uint32_t>(salt.size()));
  return c;
}

// One whole server-side exchange: new session, parameters, verifier, B, key, proof check,
// free. The client's one hash for the full-form proof is included (it knows K as the server
// does); the rest of the client's work is not. Returns whether the proof was accepted.
bool serverExchange(const Sha1Context& prefix) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  setSrpUsername(session, kUser);
  setSrpParams(session, modulus.data(), static_cast<int>(modulus.size()), generator.data(), 1,
               salt.data(), static_cast<int>(salt.size()));
  setSrpVerifier(session, verifier.data(), static_cast<int>(verifier.size()));
  CountedString* publicB = nullptr;
  generateServerPublic(session, &publicB);
  CountedString* key = nullptr;
  computeSessionKey(session, &key, clientPublic.data(), static_cast<int>(clientPublic.size()));

  Sha1Context client = prefix;
  unsigned char proof[kSha1DigestSize];
  sha1Update(&client, clientPublic.data(), static_cast<uint32_t>(clientPublic.size()));
  sha1Update(&client, reinterpret_cast<const unsigned char*>(publicB->data),
             static_cast<uint32_t>(publicB->length));
  sha1Update(&client, reinterpret_cast<const unsigned char*>(key->data),
             static_cast<uint32_t>(key->length));
  sha1Final(proof, &client);

  const bool accepted = verifyClientProof(session, proof, kSha1DigestSize) == 0;
  releaseCountedString(publicB);
  clearReleaseCountedString(key);
  freeSrpSession(session);
  return accepted;
}

// The three exponentiations an exchange cannot avoid, on the same group: g^b and r^b with a
// 256-bit b, v^u with a 160-bit u.
struct BareValues {
  Integer N, g, v, b, u, r;
  BareValues() {
    CryptoPP::AutoSeededRandomPool rng;
    N = Integer(modulus.data(), modulus.size());
    g = Integer(2);
    v = Integer(verifier.data(), verifier.size());
    b = Integer(rng, 256);
    b.SetBit(255);
    u = Integer(rng, 160);
    u.SetBit(159);
    const Integer A(clientPublic.data(), clientPublic.size());
    r = a_times_b_mod_c(A, a_exp_b_mod_c(v, u, N), N);
  }
};

void bareExponentiations(const BareValues& x) {
  benchmark::DoNotOptimize(a_exp_b_mod_c(x.g, x.b, x.N));
  benchmark::DoNotOptimize(a_exp_b_mod_c(x.v, x.u, x.N));
  benchmark::DoNotOptimize(a_exp_b_mod_c(x.r, x.b, x.N));
}

void BM_ServerExchange(benchmark::State& state) {
  initSrpLibraryOnce();
  const Sha1Context prefix = proofPrefix();
  bool allAccepted = true;
  for (auto _ : state) {
    allAccepted = serverExchange(prefix) && allAccepted;
  }
  if (!allAccepted) {
    state.SkipWithError("the exchange refused a right proof");
  }
}

void BM_BareExponentiations(benchmark::State& state) {
  const BareValues values;
  for (auto _ : state) {
    bareExponentiations(values);
  }
}

// Both side by side in every iteration, so that a change in the machine's load falls on both
// alike; the counter "ratio" is exchange time over bare time.
void BM_ExchangeOverBare(benchmark::State& state) {
  initSrpLibraryOnce();
  const Sha1Context prefix = proofPrefix();
  const BareValues values;
  using Clock = std::chrono::steady_clock;
  Clock::duration exchange{};
  Clock::duration bare{};
  bool allAccepted = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    allAccepted = serverExchange(prefix) && allAccepted;
    const auto t1 = Clock::now();
    bareExponentiations(values);
    const auto t2 = Clock::now();
    exchange += t1 - t0;
    bare += t2 - t1;
  }
  if (!allAccepted) {
    state.SkipWithError("the exchange refused a right proof");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["exchange_us"] =
      std::chrono::duration<double, std::micro>(exchange).count() / iterations;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / iterations;
  state.counters["ratio"] =
      static_cast<double>(exchange.count()) / static_cast<double>(bare.count());
}

Bytes hashInput(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) {
    data[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  return data;
}

void BM_EngineSha1(benchmark::State& state) {
  const Bytes data = hashInput(static_cast<size_t>(state.range(0)));
  unsigned char digest[kSha1DigestSize];
  for (auto _ : state) {
    Sha1Context c;
    sha1Init(&c);
    sha1Update(&c, data.data(), static_cast<uint32_t>(data.size()));
    sha1Final(digest, &c);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CryptoppSha1(benchmark::State& state) {
  const Bytes data = hashInput(static_cast<size_t>(state.range(0)));
  unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1 hash;
  for (auto _ : state) {
    hash.CalculateDigest(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ServerExchange)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BareExponentiations)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_ExchangeOverBare)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_EngineSha1)->Arg(64)->Arg(1 << 16)->Repetitions(3);
BENCHMARK(BM_CryptoppSha1)->Arg(64)->Arg(1 << 16)->Repetitions(3);

// Prints the runs as usual and keeps each benchmark's median time per iteration (or its only
// time when it ran once), so that the ratios can be printed at the end of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) {
        name += "/" + run.run_name.args;
      }
      auto ratio = run.counters.find("ratio");
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          medians_[name] = run.GetAdjustedRealTime();
          if (ratio != run.counters.end()) {
            pairedRatio_ = ratio->second.value;
          }
        }
      } else {
        singles_[name] = run.GetAdjustedRealTime();
        if (ratio != run.counters.end()) {
          lastRatio_ = ratio->second.value;
        }
      }
    }
  }

  double timeOf(const std::string& name) const {
    auto m = medians_.find(name);
    if (m != medians_.end()) {
      return m->second;
    }
    auto s = singles_.find(name);
    return s != singles_.end() ? s->second : 0.0;
  }

  // Median of the paired runs' ratios, or the last one when there was a single run.
  double pairedRatio() const { return pairedRatio_ > 0 ? pairedRatio_ : lastRatio_; }

 private:
  double pairedRatio_ = 0;
  double lastRatio_ = 0;
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

void printRatio(const RatioReporter& reporter, const char* label, const std::string& numerator,
                const std::string& denominator, const char* target) {
  const double a = reporter.timeOf(numerator);
  const double b = reporter.timeOf(denominator);
  if (a > 0 && b > 0) {
    std::printf("%s: %.3f%s\n", label, a / b, target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  if (reporter.pairedRatio() > 0) {
    std::printf("exchange / bare exponentiations, side by side: %.3f (target at most 1.15)\n",
                reporter.pairedRatio());
  }
  printRatio(reporter, "engine SHA-1 time / Crypto++ SHA1 time, 64 bytes", "BM_EngineSha1/64",
             "BM_CryptoppSha1/64", "");
  printRatio(reporter, "engine SHA-1 time / Crypto++ SHA1 time, 64 KiB", "BM_EngineSha1/65536",
             "BM_CryptoppSha1/65536", "");
  return 0;
}
