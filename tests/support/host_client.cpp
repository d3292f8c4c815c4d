// Test support for the server: child host process and libcurl client.
#include "host_client.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/launcher.h"

// Runs the server binary as a child process and talks to it over HTTP with libcurl. startIn fills
// in the configuration, forks, then polls the log files until a port appears or the child ends;
// that port goes into baseUrl_ for the requests. pid_ carries the child's state: above 0 it has
// still to be reaped, below -1 it encodes an exit status already collected, and -1 means there is
// nothing to wait for. Each send sets up the client's one curl handle again, and two callbacks
// fill the reply during the transfer.
extern char** environ;

namespace zerira_test {
namespace {

// A file that does not exist yet gives an empty string, so startIn can poll the logs before the
// host creates them.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, or the loop would not end.
void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string buildDir() {
  const char* dir = getenv("ZERIRA_BUILD_DIR");
  return dir && *dir ? dir : ZERIRA_DEFAULT_BUILD_DIR;
}

// A child killed by a signal has no exit code and gives -1, which no real exit code (0 to 255) can
// equal.
int exitStatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment with the entries of `extra` ("NAME=value") in place of those of
// the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& added : extra) {
      size_t equals = added.find('=');
      // The comparison includes the '=', so "PATH=/x" (5 characters compared) replaces "PATH=/bin"
      // but leaves "PATHS=/bin" alone.
      if (equals != std::string::npos && text.compare(0, equals + 1, added, 0, equals + 1) == 0)
        replaced = true;
    }
    if (!replaced)
      env.push_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The port of the whole line "listening on ADDRESS:PORT" in `log`, or -1 when there is none yet.
int listeningPort(const std::string& log) {
  size_t at = log.find("listening on ");
  if (at == std::string::npos)
    return -1;
  size_t colon = log.find(':', at + 13);
  // Without a newline the host may be in the middle of writing, and "80" could be the start of
  // "8080"; the caller then polls again.
  size_t end = log.find('\n', at);
  if (colon == std::string::npos || end == std::string::npos)
    return -1;
  return atoi(log.substr(colon + 1, end - colon - 1).c_str());
}

}  // namespace

std::string hostBinary() {
  return buildDir() + "/bin/zerira-host";
}
std::string testModulePath() {
  return buildDir() + "/tests/fixtures/libzerira_test_module.so";
}
std::string libraryDirectory() {
  return buildDir() + "/lib";
}

HostProcess::~HostProcess() {
  if (pid_ > 0)
    stop();
}

bool HostProcess::startIn(const std::string& directory, const std::string& config, int level,
                          const std::vector<std::string>& environment) {
  logPath_ = directory + "/error.log";
  stderrPath_ = directory + "/stderr.log";
  std::string text = config;
  replaceAll(&text, "@ERRORLOG@", logPath_);
  replaceAll(&text, "@MODULE@", testModulePath());
  replaceAll(&text, "@DIR@", directory);
  std::string configPath = directory + "/zerira.conf";
  std::ofstream(configPath, std::ios::binary | std::ios::trunc) << text;
  std::string binary = hostBinary();
  std::string levelText = std::to_string(level);
  std::vector<std::string> command =
      zerira_test::LaunchCommand(binary, {"-c", configPath, "-v", levelText});
  // Both arrays are built before the fork, so the child goes straight to system calls. Allocating
  // there could hang on a lock that another thread held at the fork.
  std::vector<char*> argv = zerira_test::ArgumentVector(command);
  std::vector<std::string> env = childEnvironment(environment);
  std::vector<char*> envp = zerira_test::ArgumentVector(env);
  pid_ = fork();
  if (pid_ < 0)
    return false;
  if (pid_ == 0) {
    int fd = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      // Both streams share one open file and therefore one write position, so they do not
      // overwrite each other.
      dup2(fd, 2);
      dup2(fd, 1);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and the polling loop below sees 127 as the host's exit status.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The logs are read before waitpid, so a host that announces its port and then ends still counts
  // as started.
  while (std::chrono::steady_clock::now() < deadline) {
    // The error log, or stderr for a configuration that says "ErrorLog stderr".
    int port = listeningPort(errorLog());
    if (port < 0)
      port = listeningPort(stderrText());
    if (port >= 0) {
      port_ = port;
      baseUrl_ = "http://127.0.0.1:" + std::to_string(port_);
      return port_ > 0;
    }
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once it gives the pid, the child is reaped and that
    // number may be reused, so pid_ must not keep it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Exit status 0 is stored as -2 and 1 as -3. Death by a signal (-1) is stored as -1, for
      // which wait() also returns -1.
      pid_ = -(exitStatusOf(status) + 2);  // remembered for wait()
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On a timeout pid_ stays positive, so stop() or the destructor still ends the child.
  return false;
}

int HostProcess::stop() {
  if (pid_ <= 0)
    return wait();
  kill(pid_, SIGTERM);
  return wait();
}

int HostProcess::wait() {
  // Undoes the encoding of startIn: -3 becomes 1. The status can be fetched once; a later call
  // returns -1.
  if (pid_ < -1) {
    int status = -pid_ - 2;
    pid_ = -1;
    return status;
  }
  if (pid_ <= 0)
    return -1;
  int status = 0;
  pid_t done;
  // A signal that arrives in the test process can interrupt waitpid without the child having
  // ended.
  do {
    done = waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  pid_ = -1;
  return done < 0 ? -1 : exitStatusOf(status);
}

std::string HostProcess::errorLog() const {
  return readFile(logPath_);
}
std::string HostProcess::stderrText() const {
  return readFile(stderrPath_);
}

// A missing header and one with an empty value both give ""; hasHeader tells them apart.
std::string HttpReply::header(const std::string& name) const {
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
      return h.second;
  }
  return "";
}

bool HttpReply::hasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
      return true;
  }
  return false;
}

namespace {

// libcurl may deliver a body in several pieces, hence the append. Returning less than the full
// size would abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpReply*>(user)->body.append(data, size * count);
  return size * count;
}

// Gets one header line per call. "X-A: b" is stored as "X-A" and "b"; the blank line that ends the
// headers has no colon and is dropped.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  HttpReply* reply = static_cast<HttpReply*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    reply->headers.clear();  // a new response (after a 401 of an auth round, or 100)
  } else {
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ')
        value.erase(0, 1);
      reply->headers.emplace_back(line.substr(0, colon), value);
    }
  }
  return size * count;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient() {
  initCurlOnce();
  handle_ = curl_easy_init();
  // Setting this option turns on the cookie engine of the handle, which is what cookies() reads
  // later.
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

// Options stay on a handle between transfers, so both branches of each choice below set or clear
// theirs; otherwise a request would inherit from the one before.
HttpReply HttpClient::send(const HttpRequest& request) {
  CURL* curl = static_cast<CURL*>(handle_);
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, request.pathAsIs ? 1L : 0L);
  // Goes back to a plain GET first, which undoes the POST or HEAD of an earlier request. The lines
  // after it then change the method, so they must follow.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the body, so request.body must stay unchanged
    // until the transfer ends. The explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
    // Changes only the method word. A PUT with a body is sent by the POST set-up above under the
    // name PUT; a DELETE without one by the GET set-up.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  }
  struct curl_slist* headers = nullptr;
  for (const auto& h : request.headers)
    headers = curl_slist_append(headers, h.c_str());
  if (!request.body.empty() || request.method == "POST") {
    headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
  }
  // A name with nothing after the colon removes libcurl's own header, so a large body is sent
  // without waiting for a 100 reply.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_COOKIE, request.cookie.empty() ? nullptr : request.cookie.c_str());
  if (request.auth != HttpRequest::Auth::kNone) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                     request.auth == HttpRequest::Auth::kBasic ? CURLAUTH_BASIC : CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    curl_easy_setopt(curl, CURLOPT_USERNAME, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_PASSWORD, static_cast<char*>(nullptr));
  }
  CURLcode rc = curl_easy_perform(curl);
  // An HTTP error such as 404 is still CURLE_OK and shows in status; `error` is for transfers that
  // failed.
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = curl_easy_strerror(rc);
  }
  // The handle holds only a pointer to the list, so it is detached before the list is freed.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(headers);
  return reply;
}

std::vector<std::string> HttpClient::cookies() {
  std::vector<std::string> out;
  struct curl_slist* list = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_COOKIELIST, &list);
  // The list is null when there are no cookies. It belongs to the caller, so the texts are copied
  // out before it is freed.
  for (struct curl_slist* item = list; item; item = item->next)
    out.push_back(item->data);
  curl_slist_free_all(list);
  return out;
}

}  // namespace zerira_test
