// Benchmark: the memory of pending SRP exchanges. First requests of "/login" go through the
// in-process server core (libmod_zerira.so loaded from a configuration file, the real user
// database) with QV.Auth.MaxSRPSessions raised and a lifetime of a day, so that every exchange
// stays pending; the heap in use (mallinfo2) and the resident size are read before and after.
//   pending_exchanges [COUNT [THREADS]]   (default 100000 exchanges on 8 threads)
// Every first request sweeps the whole exchange table under its lock, so the time to fill it
// grows with the square of COUNT: 100000 take about 25 minutes, 10000 about 10 seconds.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "in_process_support.h"

namespace {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "bench-password";

long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

long long heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// `count` first requests on `threads` threads; the number that did not leave an exchange, and
// each request's time in microseconds (in the order they finished).
int firstRequests(int count, int threads, std::vector<double>* micros) {
  std::atomic<int> next{0}, failures{0};
  std::vector<std::vector<double>> times(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      while (next.fetch_add(1) < count) {
        auto start = std::chrono::steady_clock::now();
        appweb::host::ResponseOutput out = zerira_test::serveInProcess(
            "POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
            std::string("username=") + kUser);
        times[static_cast<size_t>(t)].push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        bool pending = out.status == 403 &&
                       std::any_of(out.headers.begin(), out.headers.end(), [](const auto& header) {
                         return header.first == zerira_login::kAuthParamsHeader;
                       });
        if (!pending) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const auto& list : times) {
    micros->insert(micros->end(), list.begin(), list.end());
  }
  return failures.load();
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const int warmUp = 1000;
  qvauth_test::QvauthFixture users;
  if (!users.AddUser(kUser, kPassword)) {
    zerira_bench::die("qvauth user add failed");
  }
  zerira_bench::loadServer(users, "LoadModule zeRiraModule " ZERIRA_MODULE_LIBRARY,
                           "QV.Auth.MaxSRPSessions " + std::to_string(count + warmUp + 1) +
                               "\nQV.Auth.SRPSessionLifeTime 86400\nAddHandler zeRiraHandler\n");

  // The warm-up gives every thread its malloc arena and fills the server's caches.
  std::vector<double> warmTimes;
  if (firstRequests(warmUp, threads, &warmTimes) != 0) {
    zerira_bench::die("warm-up first requests failed");
  }
  malloc_trim(0);
  const long long heapBefore = heapInUse(), rssBefore = residentBytes();
  std::vector<double> times;
  auto start = std::chrono::steady_clock::now();
  const int failures = firstRequests(count, threads, &times);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long heapAfter = heapInUse(), rssAfter = residentBytes();

  std::vector<double> first(times.begin(), times.begin() + std::min<size_t>(1000, times.size()));
  std::vector<double> last(times.end() - std::min<size_t>(1000, times.size()), times.end());
  std::printf("pending exchanges made      %d (after %d of warm-up), %d threads, %.1f s\n", count,
              warmUp, threads, seconds);
  std::printf("first requests not pending  %d\n", failures);
  std::printf("heap in use (mallinfo2)     %lld -> %lld bytes: %.0f bytes per pending exchange\n",
              heapBefore, heapAfter, static_cast<double>(heapAfter - heapBefore) / count);
  std::printf("resident size (statm)       %lld -> %lld bytes: %.0f bytes per pending exchange\n",
              rssBefore, rssAfter, static_cast<double>(rssAfter - rssBefore) / count);
  std::printf("first request, median       %.1f us (first 1000), %.1f us (last 1000)\n",
              median(first), median(last));
  return failures == 0 ? 0 : 1;
}
