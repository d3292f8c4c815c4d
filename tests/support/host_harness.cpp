// Test support for the server: child host process, libcurl client, in-process core.
#include "host_harness.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "listener.h"

namespace zerira_test {
namespace {

// Gives tests two ways to exercise the server: as a child process reached through libcurl, or by
// direct calls inside the test process. For a child, ScratchDirectory holds the configuration and
// logs, HostProcess::start writes and forks, and the port read from the error log goes into
// baseUrl_ for HttpClient. The scratch directory must outlive the host, since its destructor
// deletes the whole tree. For direct calls, loadInProcess loads one configuration for the life of
// the process and serveInProcess passes a request to the core without a socket.
void removeTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) {
    // Nothing more to do: the directory is in the temporary folder.
  }
}

// Returns "" when the file cannot be opened, which is the normal case while start waits for the
// log to appear.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Continuing after the inserted text keeps a path that happens to contain a placeholder from being
// expanded again. An empty `from` would loop without end.
void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// A variable that is set but empty falls back to the compiled-in default too.
std::string buildDir() {
  const char* dir = getenv("ZERIRA_BUILD_DIR");
  return dir && *dir ? dir : ZERIRA_DEFAULT_BUILD_DIR;
}

int exitStatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zerira-host-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
  // closing zero byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // A constructor that throws leaves no object, so the destructor does not run and removeTree is
  // not called on an empty path.
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
  removeTree(path_);
}

// Only joins the names; nothing is created on disk.
std::string ScratchDirectory::file(const std::string& relative) const {
  return path_ + "/" + relative;
}

std::string ScratchDirectory::write(const std::string& relative, const std::string& text) const {
  std::string full = file(relative);
  // Creates the parent folders from the outside in. The search starts behind the scratch path, so
  // for "a/b/c.txt" it makes "a" and then "a/b".
  for (size_t at = full.find('/', path_.size() + 1); at != std::string::npos;
       at = full.find('/', at + 1)) {
    // The result is ignored because the folder often exists from an earlier write.
    mkdir(full.substr(0, at).c_str(), 0755);
  }
  // The stream closes when the function returns, so the text has left its buffer before the caller
  // hands the path to another process.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << text;
  return full;
}

std::string hostBinary() {
  return buildDir() + "/bin/zerira-host";
}
std::string testModulePath() {
  return buildDir() + "/tests/fixtures/libzerira_test_module.so";
}
std::string libraryDirectory() {
  return buildDir() + "/lib";
}

// A host that was already reaped has a pid_ of -1 or less and is not signalled.
HostProcess::~HostProcess() {
  if (pid_ > 0)
    stop();
}

// Runs the binary directly with the environment of the test process. Only the error log is
// searched for the port, so the configuration has to send its log to @ERRORLOG@.
bool HostProcess::start(const ScratchDirectory& dir, const std::string& config, int level) {
  logPath_ = dir.file("error.log");
  stderrPath_ = dir.file("stderr.log");
  std::string text = config;
  replaceAll(&text, "@ERRORLOG@", logPath_);
  replaceAll(&text, "@MODULE@", testModulePath());
  replaceAll(&text, "@DIR@", dir.path());
  // The placeholders must be filled in before this, and the file must be complete before the fork,
  // because the host reads it as it starts.
  std::string configPath = dir.write("zerira.conf", text);
  std::string binary = hostBinary();
  std::string levelText = std::to_string(level);
  pid_ = fork();
  if (pid_ < 0)
    return false;
  if (pid_ == 0) {
    int fd = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      // One open file serves both outputs, so stderrText() also returns what the host prints to
      // standard output.
      dup2(fd, 2);
      dup2(fd, 1);
    }
    execl(binary.c_str(), binary.c_str(), "-c", configPath.c_str(), "-v", levelText.c_str(),
          static_cast<char*>(nullptr));
    // If the binary cannot be run, the child ends here with 127 and start returns false; wait()
    // then gives 127.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string log = errorLog();
    size_t at = log.find("listening on ");
    if (at != std::string::npos) {
      size_t colon = log.find(':', at + 13);
      size_t end = log.find('\n', at);
      // Both marks are needed: a line without its newline may still lack digits of the port, so
      // the loop tries again after the pause.
      if (colon != std::string::npos && end != std::string::npos) {
        port_ = atoi(log.substr(colon + 1, end - colon - 1).c_str());
        baseUrl_ = "http://127.0.0.1:" + std::to_string(port_);
        return port_ > 0;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Adding 2 keeps an exit status clear of -1, the value for no child: status 0 becomes -2 and
      // 127 becomes -129.
      pid_ = -(exitStatusOf(status) + 2);  // remembered for wait()
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child may still be running after the 20 seconds; pid_ keeps its number so that stop() can
  // end it.
  return false;
}

int HostProcess::stop() {
  // Nothing is left to signal, but wait() may still hold the status that start collected.
  if (pid_ <= 0)
    return wait();
  kill(pid_, SIGTERM);
  return wait();
}

int HostProcess::wait() {
  // Turns -129 back into 127 and forgets it, so a second call gives -1.
  if (pid_ < -1) {
    int status = -pid_ - 2;
    pid_ = -1;
    return status;
  }
  if (pid_ <= 0)
    return -1;
  int status = 0;
  pid_t done;
  // Repeats only when a signal interrupted the wait; any other failure ends the loop and gives -1.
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

// Names are compared without regard to case, as HTTP requires. With duplicates the first one
// received wins.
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

// `user` is the reply set as CURLOPT_WRITEDATA in send.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpReply*>(user)->body.append(data, size * count);
  return size * count;
}

// Returns the full size even for lines it does not store, since libcurl takes a smaller number as
// a failure.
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

// The flag makes the global set-up run once even when several threads create clients at the same
// time.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient() {
  initCurlOnce();
  handle_ = curl_easy_init();
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpReply HttpClient::send(const HttpRequest& request) {
  CURL* curl = static_cast<CURL*>(handle_);
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  // Both data pointers lead to the local reply, so they have to be set again for each transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, request.pathAsIs ? 1L : 0L);
  // Resets the method before the next options choose HEAD or POST; placed after them it would undo
  // their choice.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Only the pointer is stored, so the caller's body must last until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    // Null removes the method word of an earlier request, so a GET after a DELETE is sent as GET.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  }
  struct curl_slist* headers = nullptr;
  for (const auto& h : request.headers)
    headers = curl_slist_append(headers, h.c_str());
  if (!request.body.empty() || request.method == "POST") {
    headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
  }
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_COOKIE, request.cookie.empty() ? nullptr : request.cookie.c_str());
  // `auth` alone decides: with kNone, user and password are not used, and those left from an
  // earlier request are cleared.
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
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = curl_easy_strerror(rc);
  }
  // The detaching comes before the freeing, or the handle would keep a pointer to freed memory.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(headers);
  return reply;
}

std::vector<std::string> HttpClient::cookies() {
  std::vector<std::string> out;
  struct curl_slist* list = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_COOKIELIST, &list);
  for (struct curl_slist* item = list; item; item = item->next)
    out.push_back(item->data);
  curl_slist_free_all(list);
  return out;
}

// The first call decides for the whole process. Later calls ignore configPath and return the
// stored result and error text of the first, so tests that need different configurations need
// separate processes.
bool loadInProcess(const std::string& configPath, std::string* error) {
  static std::once_flag once;
  static bool loaded = false;
  static std::string firstError;
  std::call_once(once, [&] {
    appweb::host::ListenerSettings settings;
    loaded = appweb::host::loadConfig(configPath, &settings, &firstError);
    // Installed whether or not the configuration loaded.
    zhost::installSessionUserLookup();
  });
  if (error)
    *error = firstError;
  return loaded;
}

// Does not load a configuration itself; a test that needs one calls loadInProcess first.
appweb::host::ResponseOutput serveInProcess(
    const std::string& method, const std::string& target,
    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  appweb::host::RequestInput in;
  in.method = method;
  in.target = target;
  in.headers = headers;
  in.body = body;
  appweb::host::ResponseOutput out;
  appweb::host::serveRequest(in, &out);
  return out;
}

}  // namespace zerira_test
