// Loopback load client: whole SRP-6a logins ("/login", both requests) over HTTP with the
// project's login client on libcurl, from CLIENTS threads, each login on a fresh client (its own
// connection and cookies). Bounded: stops after COUNT logins or SECONDS, whichever comes first.
//   login_load URL USER PASSWORD CLIENTS SECONDS COUNT
// Prints one line: clients, logins, errors, logins/s, p50 and p99 in milliseconds. Refuses any
// URL but http://127.0.0.1.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "curl_transport.h"
#include "login_client.h"

namespace {

double percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) {
    return 0;
  }
  size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s URL USER PASSWORD CLIENTS SECONDS COUNT\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1], user = argv[2], password = argv[3];
  const int clients = std::atoi(argv[4]);
  const double seconds = std::atof(argv[5]);
  const int count = std::atoi(argv[6]);
  if (url.rfind("http://127.0.0.1:", 0) != 0 || clients < 1 || clients > 1024 || seconds <= 0 ||
      seconds > 600 || count < 1) {
    std::fprintf(stderr, "login_load: loopback URL, 1-1024 clients, 0-600 s, COUNT > 0\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::atomic<int> started{0}, errors{0};
  std::mutex lock;
  std::vector<double> latencies;
  std::string firstError;
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + std::chrono::duration<double>(seconds);
  std::vector<std::thread> workers;
  for (int c = 0; c < clients; ++c) {
    workers.emplace_back([&] {
      std::vector<double> mine;
      while (std::chrono::steady_clock::now() < deadline && started.fetch_add(1) < count) {
        auto start = std::chrono::steady_clock::now();
        zerira_login::CurlTransport transport(url);
        zerira_login::LoginResult result;
        std::string error;
        bool ok = zerira_login::runLogin(transport, user, password, false, &result, &error);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (ok) {
          mine.push_back(ms);
        } else {
          errors.fetch_add(1);
          std::lock_guard<std::mutex> guard(lock);
          if (firstError.empty()) {
            firstError = error;
          }
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const size_t done = latencies.size();
  double p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
  std::printf("%d %zu %d %.1f %.2f %.2f\n", clients, done, errors.load(),
              static_cast<double>(done) / elapsed, p50, p99);
  if (!firstError.empty()) {
    std::fprintf(stderr, "login_load: first error: %s\n", firstError.c_str());
  }
  curl_global_cleanup();
  return errors.load() == 0 ? 0 : 1;
}
