// Throughput of the SRP engine's SHA-1 and the cost of its random bytes.
#include "srp/random.h"
#include "srp/sha1.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_Sha1(benchmark::State& state)
{
    const std::vector<unsigned char> message(static_cast<size_t>(state.range(0)), 0x5A);
    unsigned char digest[kSha1DigestSize];
    for (auto _ : state) {
        Sha1Context context;
        sha1Init(&context);
        sha1Update(&context, message.data(), static_cast<uint32_t>(message.size()));
        sha1Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha1)->Arg(64)->Arg(1024)->Arg(65536);

// The session key from a 128-byte premaster secret.
void BM_Mgf1SessionKey(benchmark::State& state)
{
    const std::vector<unsigned char> seed(128, 0xC3);
    unsigned char key[40];
    for (auto _ : state) {
        mgf1Sha1(key, sizeof key, seed.data(), static_cast<uint32_t>(seed.size()));
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Mgf1SessionKey);

// Each call builds and seeds a fresh generator.
void BM_RandomBytes32(benchmark::State& state)
{
    unsigned char buffer[32];
    fillFromAutoSeededRng(buffer, sizeof buffer);
    for (auto _ : state) {
        fillFromAutoSeededRng(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_RandomBytes32);

} // namespace

BENCHMARK_MAIN();
