// Support of the request-path benchmarks: a private shared directory with the real
// libqvauth.so and users made by the qvauth command, the server core loaded in process from a
// configuration file, a login transport over that core, and the reference exponentiation.
#pragma once

#include <benchmark/benchmark.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_harness.h"
#include "login_client.h"
#include "qvauth_fixture.h"

namespace zerira_bench {

/// Stops the run with a message.
[[noreturn]] inline void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

/// Runs the qvauth command; stops the run when it fails.
inline void qvauth(const qvauth_test::QvauthFixture& users, const std::vector<std::string>& args) {
  qvauth_test::CommandResult result = users.Run(args);
  if (result.exitCode != 0) {
    die("qvauth failed: " + result.err);
  }
}

/// Writes `body` after a preamble (error log at level 1, documents with index.html, the
/// module) to a configuration file in the shared directory, points QVSHAREDDIR of this
/// process at that directory and loads the configuration into the in-process core.
inline void loadServer(const qvauth_test::QvauthFixture& users, const std::string& loadModule,
                       const std::string& body) {
  std::string docs = users.scratchPath("docs");
  std::string mkdir = "mkdir -p '" + docs + "'";
  if (std::system(mkdir.c_str()) != 0) {
    die("cannot make " + docs);
  }
  std::ofstream(docs + "/index.html") << "hello\n";
  std::string config = users.scratchPath("bench.conf");
  std::ofstream(config) << "ErrorLog " << users.scratchPath("error.log") << " level=1\n"
                        << "Documents " << docs << "\n"
                        << loadModule << "\n"
                        << body;
  setenv("QVSHAREDDIR", users.sharedDirectory().c_str(), 1);
  std::string error;
  if (!zerira_test::loadInProcess(config, &error)) {
    die("cannot load the configuration: " + error);
  }
}

/// "Authorization: Basic ..." for the user and password.
inline std::pair<std::string, std::string> basicAuthorization(const std::string& user,
                                                              const std::string& password) {
  char* encoded = mprEncode64((user + ":" + password).c_str());
  return {"Authorization", std::string("Basic ") + encoded};
}

/// Percent-encodes a form value.
inline std::string formEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

/// The login client's transport over the in-process core: form POSTs, and the cookies that
/// replies set sent back with later requests.
class InProcessTransport : public zerira_login::HttpTransport {
 public:
  bool post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
            zerira_login::HttpReply* reply, std::string*) override {
    std::string form;
    for (const auto& field : fields) {
      form += (form.empty() ? "" : "&") + formEncode(field.first) + "=" + formEncode(field.second);
    }
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}};
    std::string cookieHeader;
    for (const auto& cookie : cookies_) {
      cookieHeader += (cookieHeader.empty() ? "" : "; ") + cookie.first + "=" + cookie.second;
    }
    if (!cookieHeader.empty()) {
      headers.emplace_back("Cookie", cookieHeader);
    }
    appweb::host::ResponseOutput out = zerira_test::serveInProcess("POST", path, headers, form);
    *reply = zerira_login::HttpReply();
    reply->status = out.status;
    reply->body = std::move(out.body);
    for (const auto& header : out.headers) {
      if (strcasecmp(header.first.c_str(), "Content-Type") == 0) {
        reply->contentType = header.second;
      } else if (strcasecmp(header.first.c_str(), zerira_login::kAuthParamsHeader) == 0) {
        reply->authParams = header.second;
        reply->hasAuthParams = true;
      } else if (strcasecmp(header.first.c_str(), "Set-Cookie") == 0) {
        std::string pair = header.second.substr(0, header.second.find(';'));
        size_t equals = pair.find('=');
        if (equals != std::string::npos) {
          setCookie(pair.substr(0, equals), pair.substr(equals + 1));
        }
      }
    }
    return true;
  }
  std::string cookie(const std::string& name) override {
    for (const auto& cookie : cookies_) {
      if (cookie.first == name) {
        return cookie.second;
      }
    }
    return "";
  }

 private:
  void setCookie(const std::string& name, const std::string& value) {
    for (auto& cookie : cookies_) {
      if (cookie.first == name) {
        cookie.second = value;
        return;
      }
    }
    cookies_.emplace_back(name, value);
  }
  std::vector<std::pair<std::string, std::string>> cookies_;
};

/// One bare 1024-bit modular exponentiation (CryptoPP a_exp_b_mod_c), a^b mod N with a, b below N
/// and N one of the module's 1024-bit safe primes: the yardstick the other figures are read
/// against.
inline void BM_ModExp1024(benchmark::State& state) {
  CryptoPP::AutoSeededRandomPool random;
  const CryptoPP::Integer modulus = zerira_login::moduleGroup(0).modulus;
  const CryptoPP::Integer base(random, CryptoPP::Integer::One(), modulus - 1);
  const CryptoPP::Integer exponent(random, CryptoPP::Integer::One(), modulus - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a_exp_b_mod_c(base, exponent, modulus));
  }
}

/// The console report, and then one table of the medians of every benchmark (in microseconds)
/// with each one's ratio to the median of BM_ModExp1024.
class MedianTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median" && !run.error_occurred) {
        double micros =
            run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        medians_.emplace_back(run.run_name.function_name, micros);
      }
    }
  }
  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    double reference = 0;
    for (const auto& entry : medians_) {
      if (entry.first.find("BM_ModExp1024") != std::string::npos) {
        reference = entry.second;
      }
    }
    std::printf("\n%-34s %14s %14s\n", "median of the repetitions", "us/op", "x 1 modexp");
    for (const auto& entry : medians_) {
      std::printf("%-34s %14.2f %14.3f\n", entry.first.c_str(), entry.second,
                  reference > 0 ? entry.second / reference : 0.0);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::pair<std::string, double>> medians_;
};

/// Runs the registered benchmarks (5 repetitions, aggregates only, unless the command line
/// says otherwise) with the median table.
inline int runBenchmarks(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, &aggregates[0]);
  args.insert(args.begin() + 1, &repetitions[0]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 1;
  }
  MedianTable reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zerira_bench
