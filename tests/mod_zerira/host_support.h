// Test helpers for the module as the server loads it: zerira-host started on a loopback port
// with a configuration that loads libmod_zerira.so, and libcurl requests to it. Both stand on
// tests/support/host_client.h, so the host starts through the test launcher.
//
//   zerira_test::ScratchDirectory dir("host");
//   zerira_test::Host host;
//   host.Start(dir, "<Route ^/p>\n  AuthStore ZERira\n</Route>\n", sharedDirectory);
//   zerira_test::Reply reply = zerira_test::Request(host.Url("/p/"), {"alice", "secret"});
//   host.Stop();  // SIGTERM: the host finishes, exits and runs the module's exit code
#pragma once

#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "host_client.h"

namespace zerira_test {

/// Reads a whole file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// One zerira-host process. The configuration written for it starts with an error log at level
/// 4 in the scratch directory, a listener on 127.0.0.1 port 0, a documents directory holding
/// "index.html", and (unless `loadModule` is empty) "LoadModule zeRiraModule <the module>".
class Host {
 public:
  ~Host() { Stop(); }

  /// Writes the configuration (preamble + `body`) and starts the host with QVSHAREDDIR =
  /// `sharedDirectory` and `environment` ("NAME=value") added to its environment only. True when
  /// it listens; false when it exited (see ExitCode, Stderr, Log) or did not start in time.
  bool Start(const ScratchDirectory& dir, const std::string& body,
             const std::string& sharedDirectory, const std::vector<std::string>& environment = {},
             const std::string& loadModule = "LoadModule zeRiraModule " ZERIRA_MODULE_LIBRARY) {
    std::string documents = dir.file("docs");
    mkdir(documents.c_str(), 0700);
    std::ofstream(documents + "/index.html") << "hello\n";
    std::vector<std::string> env{"QVSHAREDDIR=" + sharedDirectory};
    env.insert(env.end(), environment.begin(), environment.end());
    bool listening = process_.start(dir,
                                    "ErrorLog @ERRORLOG@ level=4\n"
                                    "Listen 127.0.0.1:0\n"
                                    "Documents " +
                                        documents + "\n" + loadModule + "\n" + body,
                                    4, env);
    if (!listening) {
      // Still running (no listener in time) is stopped; an exit leaves its code.
      exitCode_ = process_.pid() > 0 ? process_.stop() : process_.wait();
    }
    return listening;
  }

  /// Sends SIGTERM and waits for the exit; returns the exit code (-1 when killed or not run).
  int Stop() {
    if (process_.pid() > 0) {
      exitCode_ = process_.stop();
    }
    return exitCode_;
  }

  std::string Url(const std::string& path) const { return process_.baseUrl() + path; }
  int ExitCode() const { return exitCode_; }
  std::string Log() const { return process_.errorLog(); }
  std::string Stderr() const { return process_.stderrText(); }

 private:
  HostProcess process_;
  int exitCode_ = -1;
};

/// Credentials of a request; an empty user sends none.
struct Credentials {
  std::string user;
  std::string password;
  long scheme = CURLAUTH_BASIC;  // CURLAUTH_BASIC or CURLAUTH_DIGEST
};

/// What came back: the status, the final reply's headers as "Name: value\r\n" lines, the body.
struct Reply {
  long status = 0;
  std::string headers;
  std::string body;
};

/// One request with a fresh libcurl client; `method` "GET" or another.
inline Reply Request(const std::string& url, const Credentials& credentials = {},
                     const std::string& method = "GET",
                     const std::vector<std::string>& headers = {}) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = headers;
  if (!credentials.user.empty()) {
    request.user = credentials.user;
    request.password = credentials.password;
    request.auth = credentials.scheme == CURLAUTH_DIGEST ? HttpRequest::Auth::kDigest
                                                         : HttpRequest::Auth::kBasic;
  }
  HttpClient client;
  HttpReply answer = client.send(request);
  Reply reply;
  reply.status = answer.status;
  reply.body = answer.body;
  for (const auto& header : answer.headers) {
    reply.headers += header.first + ": " + header.second + "\r\n";
  }
  return reply;
}

/// Number of times `needle` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace zerira_test
