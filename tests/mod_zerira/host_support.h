// Test helpers for the module as the server loads it: zerira-host started on a loopback port
// with a configuration that loads libmod_zerira.so, and libcurl requests to it.
//
//   zerira_test::ScratchDirectory dir("host");
//   zerira_test::Host host;
//   host.Start(dir, "<Route ^/p>\n  AuthStore ZERira\n</Route>\n", sharedDirectory);
//   zerira_test::Reply reply = zerira_test::Request(host.Url("/p/"), {"alice", "secret"});
//   host.Stop();  // SIGTERM: the host finishes, exits and runs the module's exit code
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/scratch_directory.h"

extern char** environ;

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
    logPath_ = dir.file("error.log");
    stderrPath_ = dir.file("host.stderr");
    std::string documents = dir.file("docs");
    mkdir(documents.c_str(), 0700);
    std::ofstream(documents + "/index.html") << "hello\n";
    std::string config = dir.file("host.conf");
    std::ofstream(config) << "ErrorLog " << logPath_ << " level=4\n"
                          << "Listen 127.0.0.1:0\n"
                          << "Documents " << documents << "\n"
                          << loadModule << "\n"
                          << body;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string(*entry).rfind("QVSHAREDDIR=", 0) != 0) {
        env.push_back(*entry);
      }
    }
    env.push_back("QVSHAREDDIR=" + sharedDirectory);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : env) {
      envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(ZERIRA_HOST_PROGRAM), const_cast<char*>("-c"),
                            &config[0], nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) {
        dup2(err, 2);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) {
      return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string marker = "listening on 127.0.0.1:";
    while (std::chrono::steady_clock::now() < deadline) {
      std::string log = Log();
      size_t at = log.find(marker);
      if (at != std::string::npos) {
        port_ = std::atoi(log.c_str() + at + marker.size());
        if (port_ > 0) {
          return true;
        }
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  /// Sends SIGTERM and waits for the exit; returns the exit code (-1 when killed or not run).
  int Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0) {
      }
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return exitCode_;
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int ExitCode() const { return exitCode_; }
  std::string Log() const { return ReadWholeFile(logPath_); }
  std::string Stderr() const { return ReadWholeFile(stderrPath_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
  std::string logPath_;
  std::string stderrPath_;
};

/// Credentials of a request; an empty user sends none.
struct Credentials {
  std::string user;
  std::string password;
  long scheme = CURLAUTH_BASIC;  // CURLAUTH_BASIC or CURLAUTH_DIGEST
};

/// What came back.
struct Reply {
  long status = 0;
  std::string headers;
  std::string body;
};

/// One request with libcurl; `method` "GET" or another (sent as a custom request).
inline Reply Request(const std::string& url, const Credentials& credentials = {},
                     const std::string& method = "GET",
                     const std::vector<std::string>& headers = {}) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    return reply;
  }
  auto append = +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!credentials.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, credentials.scheme);
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials.password.c_str());
  }
  curl_slist* list = nullptr;
  for (const std::string& header : headers) {
    list = curl_slist_append(list, header.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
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
