// Benchmark: whole server-side SRP-6a exchanges on the module's first group (registered as the
// module does) on 1, 4, 8 and all cores at once, paired in the same run with the three bare
// Crypto++ exponentiations an exchange needs, so that the exchange's scaling can be read
// against the arithmetic's on the same machine at the same time.
//   srp_scaling [seconds per measurement, default 0.5] [rounds, default 3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "exchange_fixture.h"
#include "srp/group_cache.h"
#include "srp/session.h"

namespace {

using benchfixture::BareValues;
using benchfixture::BenchGroup;
using Clock = std::chrono::steady_clock;

// Operations per second of `work` run on `threads` threads at once for `seconds`.
double rate(int threads, double seconds, const std::function<bool()>& work, bool* allOk) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<long> total{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
      long done = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!work()) {
          ok.store(false);
        }
        ++done;
      }
      total.fetch_add(done);
    });
  }
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& thread : pool) {
    thread.join();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  *allOk = *allOk && ok.load();
  return static_cast<double>(total.load()) / elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  initSrpLibraryOnce();
  const BenchGroup group = benchfixture::moduleGroup(0);
  registerSrpGroup(group.modulus.data(), static_cast<int>(group.modulus.size()),
                   group.generator.data(), static_cast<int>(group.generator.size()));
  const BareValues values(group);
  const auto exchange = [&group] { return benchfixture::serverExchange(group); };
  const auto bare = [&values] { return benchfixture::bareExponentiations(values) != 256; };

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 4, 8, cores};
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());

  bool allOk = true;
  std::vector<double> exchangeRate(counts.size());
  std::vector<double> bareRate(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    std::vector<double> e;
    std::vector<double> b;
    for (int round = 0; round < rounds; ++round) {
      e.push_back(rate(counts[i], seconds, exchange, &allOk));
      b.push_back(rate(counts[i], seconds, bare, &allOk));
    }
    exchangeRate[i] = median(e);
    bareRate[i] = median(b);
  }

  std::printf("Module group 0, %d cores; median of %d paired runs of %.2f s each\n", cores, rounds,
              seconds);
  std::printf("%8s %14s %14s %12s %12s %22s\n", "threads", "exchanges/s", "bare sets/s",
              "exch. scale", "bare scale", "exch. scale/bare scale");
  for (size_t i = 0; i < counts.size(); ++i) {
    const double exchangeScale = exchangeRate[i] / exchangeRate[0];
    const double bareScale = bareRate[i] / bareRate[0];
    std::printf("%8d %14.0f %14.0f %12.2f %12.2f %22.3f\n", counts[i], exchangeRate[i], bareRate[i],
                exchangeScale, bareScale, exchangeScale / bareScale);
  }
  if (!allOk) {
    std::printf("an exchange refused a right proof\n");
    return 1;
  }
  return 0;
}
