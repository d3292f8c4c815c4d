// The in-process server shared by the tests of one process: one configuration, loaded once.
#ifndef TESTS_PLATFORM_IN_PROCESS_HOST_H_
#define TESTS_PLATFORM_IN_PROCESS_HOST_H_

#include <strings.h>

#include <string>

#include "host_harness.h"

namespace zerira_test {

/// Loads (once) a configuration with the test module: testHandler everywhere, "^/digest/" with
/// Digest qop auth and "^/digest2069/" Digest without qop, both realm "ZERira", store testStore.
inline bool inProcessHost() {
  static ScratchDirectory* dir = new ScratchDirectory;  // kept for the life of the process
  static bool loaded = [] {
    std::string config = "ErrorLog " + dir->file("error.log") + " level=4\nLoadModule testModule " +
                         testModulePath() +
                         "\nAddHandler testHandler\n"
                         "<Route ^/digest/>\nAuthStore testStore\nAuthType digest ZERira\n"
                         "AuthDigestQop auth\n</Route>\n"
                         "<Route ^/digest2069/>\nAuthStore testStore\nAuthType digest ZERira\n"
                         "</Route>\n";
    std::string error;
    bool ok = loadInProcess(dir->write("zerira.conf", config), &error);
    if (!ok)
      fprintf(stderr, "%s\n", error.c_str());
    return ok;
  }();
  return loaded;
}

/// The first value of a response header (without regard to case), or "".
inline std::string responseHeader(const appweb::host::ResponseOutput& out,
                                  const std::string& name) {
  for (const auto& h : out.headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
      return h.second;
  }
  return "";
}

}  // namespace zerira_test

#endif  // TESTS_PLATFORM_IN_PROCESS_HOST_H_
