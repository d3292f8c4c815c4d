// Test support for the server: scratch directories and the in-process core.
#include "host_harness.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "listener.h"

namespace zerira_test {
namespace {

void removeTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) {
    // Nothing more to do: the directory is in the temporary folder.
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zerira-host-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
  removeTree(path_);
}

std::string ScratchDirectory::file(const std::string& relative) const {
  return path_ + "/" + relative;
}

std::string ScratchDirectory::write(const std::string& relative, const std::string& text) const {
  std::string full = file(relative);
  for (size_t at = full.find('/', path_.size() + 1); at != std::string::npos;
       at = full.find('/', at + 1)) {
    mkdir(full.substr(0, at).c_str(), 0755);
  }
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << text;
  return full;
}

bool loadInProcess(const std::string& configPath, std::string* error) {
  static std::once_flag once;
  static bool loaded = false;
  static std::string firstError;
  std::call_once(once, [&] {
    appweb::host::ListenerSettings settings;
    loaded = appweb::host::loadConfig(configPath, &settings, &firstError);
    zhost::installSessionUserLookup();
  });
  if (error)
    *error = firstError;
  return loaded;
}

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
