// The cost of the SRP engine's session key (MGF1 over SHA-1) and of its random bytes; SHA-1
// itself is measured beside Crypto++'s in srp_exchange.
#include "srp/random.h"
#include "srp/sha1.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The session key from a 128-byte premaster secret.
void BM_Mgf1SessionKey(benchmark::State& state) {
  const std::vector<unsigned char> seed(128, 0xC3);
  unsigned char key[40];
  for (auto _ : state) {
    mgf1Sha1(key, sizeof key, seed.data(), static_cast<uint32_t>(seed.size()));
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Mgf1SessionKey);

// Each call builds and seeds a fresh generator.
void BM_FreshGenerator32(benchmark::State& state) {
  unsigned char buffer[32];
  fillFromAutoSeededRng(buffer, sizeof buffer);
  for (auto _ : state) {
    fillFromAutoSeededRng(buffer, sizeof buffer);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_FreshGenerator32);

// randomBytes: the calling thread's generator, seeded anew every so many calls.
void BM_RandomBytes32(benchmark::State& state) {
  unsigned char buffer[32];
  randomBytes(buffer, sizeof buffer);
  for (auto _ : state) {
    randomBytes(buffer, sizeof buffer);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_RandomBytes32);

}  // namespace

BENCHMARK_MAIN();
