// Test helpers for the sample site: its files, and headless Chromium loading one page and
// printing its DOM. The host runs as zerira_test::HostProcess (support/host_client.h).
//
//   std::string path = FindChromium();                  // empty when none is installed
//   ChromiumResult page = DumpDom(path, url, profileDir);
//
// Compile definition: ZERIRA_EXAMPLES_DIR (examples/).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace examples_test {

/// Reads a whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// Writes `text` to `path`; true on success.
inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

/// Copies one of the sample site's files (below examples/) to `path`.
inline bool CopyExampleFile(const std::string& name, const std::string& path) {
  std::ifstream probe(std::string(ZERIRA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  if (!probe) {
    return false;
  }
  return WriteFile(path, ReadFile(std::string(ZERIRA_EXAMPLES_DIR) + "/" + name));
}

/// The caller's environment with `extra` entries added (replacing those of the same name).
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& e : extra) {
      replaced = replaced || text.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0;
    }
    if (!replaced) {
      out.push_back(text);
    }
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

/// Starts `argv` with `environment`, standard input from /dev/null and standard output and
/// error into the files given (the same file for both is allowed). Gives the pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, const std::string& outPath,
                   const std::string& errPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int err = errPath == outPath ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    // A process group of its own, so that the test can stop all of a browser's processes.
    setpgid(0, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return child;
}

/// Waits for `pid` at most `seconds`; its wait status, or -1 when it did not end in time.
inline int WaitFor(pid_t pid, double seconds) {
  struct timespec step = {0, 20 * 1000 * 1000};
  for (double waited = 0; waited < seconds; waited += 0.02) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return status;
    }
    if (done < 0) {
      return -1;
    }
    nanosleep(&step, nullptr);
  }
  return -1;
}

/// The Chromium program: $ZERIRA_CHROMIUM, else chromium or chromium-browser on the PATH (as
/// Debian installs it); empty when there is none.
inline std::string FindChromium() {
  const char* configured = std::getenv("ZERIRA_CHROMIUM");
  if (configured != nullptr && configured[0] != '\0') {
    return access(configured, X_OK) == 0 ? configured : "";
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::istringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
      std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  return "";
}

/// What Chromium printed for one page.
struct ChromiumResult {
  bool finished = false;  ///< it exited on its own within the time limit
  std::string dom;        ///< standard output: the page's DOM after its scripts ran
  std::string log;        ///< standard error
};

/// Loads `url` in headless Chromium with a fresh profile in `profileDir` (made here) and gives
/// the serialised DOM. The virtual time budget lets the page's fetches and promises settle
/// before the DOM is printed. Chromium refuses to run as root inside its sandbox, so only then
/// is the sandbox turned off.
inline ChromiumResult DumpDom(const std::string& chromium, const std::string& url,
                              const std::string& profileDir) {
  ChromiumResult result;
  mkdir(profileDir.c_str(), 0700);
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profileDir,
                                   "--virtual-time-budget=60000",
                                   "--dump-dom"};
  if (geteuid() == 0) {
    argv.push_back("--no-sandbox");
  }
  argv.push_back(url);
  std::string out = profileDir + ".out", err = profileDir + ".err";
  pid_t child = Spawn(argv, ChildEnvironment({"HOME=" + profileDir}), out, err);
  if (child < 0) {
    return result;
  }
  int status = WaitFor(child, 60);
  if (status == -1) {
    kill(-child, SIGKILL);
    waitpid(child, &status, 0);
  } else {
    result.finished = true;
  }
  kill(-child, SIGKILL);  // helper processes that outlived the browser
  result.dom = ReadFile(out);
  result.log = ReadFile(err);
  return result;
}

/// The value of attribute `name` of the element with id `id` in a serialised DOM, as
/// Chromium prints it (attributes in double quotes, `&quot;` and `&amp;` escaped); empty when
/// the element or attribute is missing.
inline std::string AttributeOf(const std::string& dom, const std::string& id,
                               const std::string& name) {
  std::smatch match;
  std::regex element("<[a-z]+ [^>]*id=\"" + id + "\"[^>]*>");
  if (!std::regex_search(dom, match, element)) {
    return "";
  }
  std::string tag = match[0];
  std::regex attribute(" " + name + "=\"([^\"]*)\"");
  if (!std::regex_search(tag, match, attribute)) {
    return "";
  }
  return match[1];
}

/// The text content of the element with id `id` (no nested elements), entities left as
/// Chromium printed them.
inline std::string TextOf(const std::string& dom, const std::string& id) {
  std::smatch match;
  std::regex element("<([a-z]+) [^>]*id=\"" + id + "\"[^>]*>([^<]*)</");
  if (!std::regex_search(dom, match, element)) {
    return "";
  }
  return match[2];
}

}  // namespace examples_test
