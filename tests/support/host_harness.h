// Test support for the server: scratch directories and the core driven in process; the child
// host process and the libcurl client come from host_client.h.
#ifndef TESTS_SUPPORT_HOST_HARNESS_H_
#define TESTS_SUPPORT_HOST_HARNESS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "host_client.h"

namespace zerira_test {

/// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  /// path()/relative.
  std::string file(const std::string& relative) const;
  /// Writes text to path()/relative (creating parent directories); returns the full path.
  std::string write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

/// Loads the configuration once per process into the in-process core and installs the session
/// user lookup, like zerira-host does; later calls return the first result.
bool loadInProcess(const std::string& configPath, std::string* error);
/// One request through the in-process core (route, session user, credentials, handlers).
appweb::host::ResponseOutput serveInProcess(
    const std::string& method, const std::string& target,
    const std::vector<std::pair<std::string, std::string>>& headers = {},
    const std::string& body = "");

}  // namespace zerira_test

#endif  // TESTS_SUPPORT_HOST_HARNESS_H_
