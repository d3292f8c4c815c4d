// Benchmark: one whole server-side SRP-6a exchange next to the three bare modular
// exponentiations it needs, the same exchange by OpenSSL's SRP server functions on the same
// inputs (when built with OpenSSL), and the engine's SHA-1 next to Crypto++'s, with their
// ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#ifdef ZERIRA_BENCH_OPENSSL
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <openssl/srp.h>
#endif

#include "exchange_fixture.h"
#include "srp/cstr.h"
#include "srp/group_cache.h"
#include "srp/server.h"
#include "srp/session.h"
#include "srp/sha1.h"

namespace {

using benchfixture::BareValues;
using benchfixture::BenchGroup;
using benchfixture::ExchangeResult;
using benchfixture::serverExchange;
using CryptoPP::Integer;
using srptest::Bytes;

const BenchGroup& rfcGroup() {
  static const BenchGroup group = benchfixture::rfc5054Group1024();
  return group;
}

void BM_ServerExchange(benchmark::State& state) {
  initSrpLibraryOnce();
  bool allAccepted = true;
  for (auto _ : state) {
    allAccepted = serverExchange(rfcGroup()) && allAccepted;
  }
  if (!allAccepted) {
    state.SkipWithError("the exchange refused a right proof");
  }
}

void BM_BareExponentiations(benchmark::State& state) {
  const BareValues values(rfcGroup());
  for (auto _ : state) {
    benchmark::DoNotOptimize(benchfixture::bareExponentiations(values));
  }
}

// Both side by side in every iteration, so that a change in the machine's load falls on both
// alike; the counter "ratio" is exchange time over bare time.
void BM_ExchangeOverBare(benchmark::State& state) {
  initSrpLibraryOnce();
  const BareValues values(rfcGroup());
  using Clock = std::chrono::steady_clock;
  Clock::duration exchange{};
  Clock::duration bare{};
  bool allAccepted = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    allAccepted = serverExchange(rfcGroup()) && allAccepted;
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(benchfixture::bareExponentiations(values));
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

#ifdef ZERIRA_BENCH_OPENSSL

BIGNUM* bignumOf(const Bytes& bytes) {
  return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

Bytes bytesOf(const BIGNUM* value) {
  Bytes bytes(static_cast<size_t>(BN_num_bytes(value)));
  BN_bn2bin(value, bytes.data());
  return bytes;
}

// The same server-side exchange by OpenSSL 3: the group, verifier and A from bytes, b drawn by
// OpenSSL's private generator (or `fixedSecret`), B = k*v + g^b, the check of A mod N, u,
// S = (A * v^u)^b, K = SHA1(S | 0) | SHA1(S | 1), the client's one hash of its full-form
// proof, the server's whole expected M1, the comparison, and M2 = H(A | M1 | K).
bool opensslExchange(const BenchGroup& group, const Bytes* fixedSecret = nullptr,
                     ExchangeResult* keep = nullptr) {
  BIGNUM* n = bignumOf(group.modulus);
  BIGNUM* g = bignumOf(group.generator);
  BIGNUM* v = bignumOf(group.verifier);
  BIGNUM* a = bignumOf(group.clientPublic);
  BIGNUM* b = nullptr;
  if (fixedSecret != nullptr) {
    b = bignumOf(*fixedSecret);
  } else {
    b = BN_new();
    BN_priv_rand_ex(b, 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, 0, nullptr);
  }
  BIGNUM* publicB = SRP_Calc_B(b, n, g, v);
  bool accepted = false;
  if (publicB != nullptr && SRP_Verify_A_mod_N(a, n) == 1) {
    BIGNUM* u = SRP_Calc_u(a, publicB, n);
    BIGNUM* premaster = SRP_Calc_server_key(a, v, u, b, n);
    const Bytes s = bytesOf(premaster);
    const Bytes bBytes = bytesOf(publicB);
    unsigned char key[kSrpSessionKeyLength];
    for (unsigned char counter = 0; counter < 2; ++counter) {
      SHA_CTX c;
      const unsigned char suffix[4] = {0, 0, 0, counter};
      SHA1_Init(&c);
      SHA1_Update(&c, s.data(), s.size());
      SHA1_Update(&c, suffix, sizeof suffix);
      SHA1_Final(key + 20 * counter, &c);
    }

    // The client's proof, from its part absorbed once.
    Sha1Context client = group.proofPrefix;
    unsigned char proof[kSha1DigestSize];
    sha1Update(&client, group.clientPublic.data(),
               static_cast<uint32_t>(group.clientPublic.size()));
    sha1Update(&client, bBytes.data(), static_cast<uint32_t>(bBytes.size()));
    sha1Update(&client, key, sizeof key);
    sha1Final(proof, &client);

    // The server's expected M1 from the start: H(H(N) xor H(g) | H(I) | s | A | B | K).
    unsigned char hashN[SHA_DIGEST_LENGTH];
    unsigned char hashG[SHA_DIGEST_LENGTH];
    unsigned char hashI[SHA_DIGEST_LENGTH];
    const Bytes nBytes = bytesOf(n);
    const Bytes gBytes = bytesOf(g);
    SHA1(nBytes.data(), nBytes.size(), hashN);
    SHA1(gBytes.data(), gBytes.size(), hashG);
    SHA1(reinterpret_cast<const unsigned char*>(group.user.data()), group.user.size(), hashI);
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
      hashN[i] ^= hashG[i];
    }
    unsigned char expected[SHA_DIGEST_LENGTH];
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, hashN, sizeof hashN);
    SHA1_Update(&c, hashI, sizeof hashI);
    SHA1_Update(&c, group.salt.data(), group.salt.size());
    SHA1_Update(&c, group.clientPublic.data(), group.clientPublic.size());
    SHA1_Update(&c, bBytes.data(), bBytes.size());
    SHA1_Update(&c, key, sizeof key);
    SHA1_Final(expected, &c);
    accepted = CRYPTO_memcmp(expected, proof, sizeof proof) == 0;

    unsigned char serverProof[SHA_DIGEST_LENGTH];
    SHA1_Init(&c);
    SHA1_Update(&c, group.clientPublic.data(), group.clientPublic.size());
    SHA1_Update(&c, proof, sizeof proof);
    SHA1_Update(&c, key, sizeof key);
    SHA1_Final(serverProof, &c);
    if (keep != nullptr) {
      keep->accepted = accepted;
      keep->serverPublic = bBytes;
      keep->key.assign(key, key + sizeof key);
      keep->serverProof.assign(serverProof, serverProof + sizeof serverProof);
    }
    OPENSSL_cleanse(key, sizeof key);
    BN_clear_free(premaster);
    BN_free(u);
  }
  BN_free(publicB);
  BN_clear_free(b);
  BN_free(a);
  BN_clear_free(v);
  BN_free(g);
  BN_free(n);
  return accepted;
}

// The engine's secret bytes for the identity check.
Bytes fixedSecretBytes;
void fixedSecretSource(unsigned char* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    buffer[i] = fixedSecretBytes[static_cast<size_t>(i) % fixedSecretBytes.size()];
  }
}

// Both sides on the same fixed b must hand out the same B, K and M2.
bool sameResults(const BenchGroup& group) {
  fixedSecretBytes.clear();
  for (int i = 0; i < 32; ++i) {
    fixedSecretBytes.push_back(static_cast<unsigned char>(0xA5 ^ (i * 37)));
  }
  setSrpSecretSourceForTesting(fixedSecretSource);
  ExchangeResult engine;
  serverExchange(group, &engine);
  setSrpSecretSourceForTesting(nullptr);
  ExchangeResult openssl;
  opensslExchange(group, &fixedSecretBytes, &openssl);
  return engine.accepted && openssl.accepted && engine.serverPublic == openssl.serverPublic &&
         engine.key == openssl.key && engine.serverProof == openssl.serverProof;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Engine and OpenSSL exchanges on every group, `runs` rounds; each round visits the groups in
// a new random order and, within a group, the two sides in a random order, so that a change in
// the machine's load falls on all alike. Prints medians and the ratio per group. Returns false
// when the two sides disagree or a proof is refused.
bool sideBySide(int runs) {
  std::vector<BenchGroup> groups;
  groups.push_back(benchfixture::rfc5054Group1024());
  groups.push_back(benchfixture::rfc5054Group2048());
  groups.push_back(benchfixture::moduleGroup(0));
  // The module registers its groups at start-up; group 1 is left out to show the plain path.
  const BenchGroup& module0 = groups.back();
  registerSrpGroup(module0.modulus.data(), static_cast<int>(module0.modulus.size()),
                   module0.generator.data(), static_cast<int>(module0.generator.size()));
  groups.push_back(benchfixture::moduleGroup(1));
  groups.back().name += " (not registered: plain path)";

  for (const BenchGroup& group : groups) {
    if (!sameResults(group)) {
      std::printf("%s: the engine and OpenSSL differ on a fixed b\n", group.name.c_str());
      return false;
    }
  }
  std::printf("\nB, K and M2 of the engine and OpenSSL agree on a fixed b for every group.\n");

  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> engineTimes(groups.size());
  std::vector<std::vector<double>> opensslTimes(groups.size());
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::mt19937 shuffle(std::random_device{}());
  bool allAccepted = true;
  for (int i = 0; i < 20; ++i) {  // warm both sides, the tables and the caches
    for (const BenchGroup& group : groups) {
      allAccepted = serverExchange(group) && opensslExchange(group) && allAccepted;
    }
  }
  for (int run = 0; run < runs; ++run) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t index : order) {
      const bool engineFirst = (shuffle() & 1) != 0;
      for (int side = 0; side < 2; ++side) {
        const bool engine = (side == 0) == engineFirst;
        const auto t0 = Clock::now();
        const bool accepted =
            engine ? serverExchange(groups[index]) : opensslExchange(groups[index]);
        const auto t1 = Clock::now();
        allAccepted = accepted && allAccepted;
        (engine ? engineTimes : opensslTimes)[index].push_back(
            std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    }
  }
  std::printf(
      "Whole server-side exchange, engine beside OpenSSL %s, median of %d runs each in "
      "random order:\n",
      OpenSSL_version(OPENSSL_VERSION), runs);
  std::printf("  %-46s %12s %12s %16s\n", "group", "engine us", "OpenSSL us", "engine / OpenSSL");
  for (size_t i = 0; i < groups.size(); ++i) {
    const double engine = median(engineTimes[i]);
    const double openssl = median(opensslTimes[i]);
    std::printf("  %-46s %12.1f %12.1f %16.3f\n", groups[i].name.c_str(), engine, openssl,
                engine / openssl);
  }
  if (!allAccepted) {
    std::printf("a proof was refused\n");
  }
  return allAccepted;
}

#endif  // ZERIRA_BENCH_OPENSSL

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
  // --side_by_side_runs=N (default 400) sets the rounds of the engine and OpenSSL comparison;
  // 0 leaves it out.
  int sideBySideRuns = 400;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--side_by_side_runs=", 20) == 0) {
      sideBySideRuns = std::atoi(argv[i] + 20);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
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
  int status = 0;
#ifdef ZERIRA_BENCH_OPENSSL
  if (sideBySideRuns > 0 && !sideBySide(sideBySideRuns)) {
    status = 1;
  }
#else
  (void)sideBySideRuns;
  std::printf(
      "\nThe comparison with OpenSSL was not built: configure with libssl-dev "
      "installed (scripts/bench.sh installs it).\n");
#endif
  return status;
}
