// Test support for the server run as a child process: zerira-host on a loopback port chosen at
// run time, started through the test launcher, and a libcurl client. It does not depend on the
// server's internals, so every test tree can use it.
#ifndef TESTS_SUPPORT_HOST_CLIENT_H_
#define TESTS_SUPPORT_HOST_CLIENT_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zerira_test {

/// The build's output folders, from the test environment (ZERIRA_BUILD_DIR) or the compiled-in
/// default.
std::string hostBinary();        // bin/zerira-host
std::string testModulePath();    // the test module shared library
std::string libraryDirectory();  // lib/

/// zerira-host run as a child process.
class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();  // stops the host (SIGTERM) when still running
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  /// Writes config (the text of the configuration; "@ERRORLOG@" is replaced by the error log
  /// path, "@MODULE@" by testModulePath(), "@DIR@" by the scratch directory) to
  /// dir/zerira.conf and starts the host on it with "-v level", through LaunchCommand. The
  /// entries of `environment` ("NAME=value") replace or add to the host's environment only.
  /// Returns once the error log (or stderr, for "ErrorLog stderr") says "listening on
  /// ADDRESS:PORT" (true), or when the host exits first or 20 s pass (false). `Directory` is any
  /// scratch directory with path().
  template <class Directory>
  bool start(const Directory& dir, const std::string& config, int level = 4,
             const std::vector<std::string>& environment = {}) {
    return startIn(dir.path(), config, level, environment);
  }
  bool startIn(const std::string& directory, const std::string& config, int level,
               const std::vector<std::string>& environment);
  /// "http://127.0.0.1:PORT".
  std::string baseUrl() const { return baseUrl_; }
  int port() const { return port_; }
  /// Sends SIGTERM and waits; returns the exit status (-1 when killed by a signal or not run).
  int stop();
  /// Waits for the host to end by itself (start refused); returns its exit status.
  int wait();
  /// Everything the host wrote to its error log so far.
  std::string errorLog() const;
  /// What the host wrote to stderr so far.
  std::string stderrText() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string baseUrl_, logPath_, stderrPath_;
};

/// A reply as the client saw it.
struct HttpReply {
  long status = 0;                                           // 0 when the transfer failed
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  std::string error;  // libcurl's message when the transfer failed

  /// The first header of that name (without regard to case), or "".
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

/// How to send a request.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent when not empty, or when method is POST
  std::string contentType = "application/x-www-form-urlencoded";
  std::string user, password;  // credentials when user is not empty
  enum class Auth { kNone, kBasic, kDigest } auth = Auth::kNone;
  std::string cookie;     // a Cookie header value to send as is
  bool pathAsIs = false;  // send "/../" unchanged
};

/// A libcurl client with its own cookie engine: cookies set by replies go back with later
/// requests of the same client. Digest state is kept per handle as libcurl does.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpReply send(const HttpRequest& request);
  HttpReply get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return send(r);
  }
  HttpReply post(const std::string& url, const std::string& form) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = form;
    return send(r);
  }
  /// The cookies the client holds, in Netscape format lines.
  std::vector<std::string> cookies();

 private:
  void* handle_;
};

}  // namespace zerira_test

#endif  // TESTS_SUPPORT_HOST_CLIENT_H_
