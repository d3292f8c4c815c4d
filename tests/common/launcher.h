// Test helper: the command line that starts a program this build made. Under emulation the
// toolchain sets ZERIRA_TEST_LAUNCHER (for example "qemu-arm-static -L /"), whose words go
// before the program; natively it is unset and the program runs as it is.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zerira_test {

/// The launcher's words followed by `program` and `arguments`.
inline std::vector<std::string> LaunchCommand(const std::string& program,
                                              const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> command;
  if (const char* launcher = std::getenv("ZERIRA_TEST_LAUNCHER")) {
    std::istringstream words(launcher);
    for (std::string word; words >> word;) {
      command.push_back(word);
    }
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

/// Pointers into `command` for execv/execve, null-terminated; valid while `command` lives.
inline std::vector<char*> ArgumentVector(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& word : command) {
    argv.push_back(&word[0]);
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace zerira_test
