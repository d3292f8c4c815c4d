// Test helper: a temporary shared directory holding the real libqvauth.so and its database,
// and the qvauth command run against it.
//
//   qvauth_test::QvauthFixture fixture;        // <tmp>/ZERira/libqvauth.so (a link)
//   fixture.AddUser("alice", "secret");        // qvauth user add alice --password-stdin
//   fixture.Run({"group", "add", "admins"});   // any verb; gives exit code, stdout, stderr
//   fixture.sharedDirectory();                 // give it to a server as QVSHAREDDIR
//
// The command gets QVAUTH_DB=<tmp>/ZERira/users.db in its own environment only; passwords
// go to it on standard input. Link the CMake target qvauth_test_support, which defines
// ZERIRA_QVAUTH_COMMAND and ZERIRA_QVAUTH_LIBRARY (the built files).
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/launcher.h"

extern char** environ;

namespace qvauth_test {

/// Exit code and output of one run of the command.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Owns a scratch directory D (under $TMPDIR or /tmp) laid out as a shared directory:
/// D/ZERira/libqvauth.so links to the built library, D/ZERira/users.db is the database
/// (created by the first command or library call). Removed with everything in it on
/// destruction.
class QvauthFixture {
 public:
  QvauthFixture() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/qvauth-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    root_ = buffer.data();
    std::string zerira = root_ + "/ZERira";
    if (::mkdir(zerira.c_str(), 0700) != 0 ||
        ::symlink(ZERIRA_QVAUTH_LIBRARY, libraryPath().c_str()) != 0) {
      throw std::runtime_error("cannot lay out the shared directory " + root_);
    }
  }
  ~QvauthFixture() {
    ::nftw(
        root_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  QvauthFixture(const QvauthFixture&) = delete;
  QvauthFixture& operator=(const QvauthFixture&) = delete;

  /// D: the directory to use as QVSHAREDDIR.
  const std::string& sharedDirectory() const { return root_; }
  /// D/ZERira/users.db.
  std::string databasePath() const { return root_ + "/ZERira/users.db"; }
  /// D/ZERira/libqvauth.so.
  std::string libraryPath() const { return root_ + "/ZERira/libqvauth.so"; }
  /// A scratch file name inside D.
  std::string scratchPath(const std::string& name) const { return root_ + "/" + name; }

  /// Runs the qvauth command with `arguments`, `input` on its standard input and
  /// QVAUTH_DB set to `database` (databasePath() when empty) in its environment, together
  /// with the `extra` entries ("NAME=value").
  CommandResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                    const std::string& database = "",
                    const std::vector<std::string>& extra = {}) const {
    std::string in = scratchPath(".stdin"), out = scratchPath(".stdout"),
                err = scratchPath(".stderr");
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string(*entry).rfind("QVAUTH_DB=", 0) != 0) {
        environment.push_back(*entry);
      }
    }
    environment.push_back("QVAUTH_DB=" + (database.empty() ? databasePath() : database));
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<std::string> command = zerira_test::LaunchCommand(ZERIRA_QVAUTH_COMMAND, arguments);
    std::vector<char*> argv = zerira_test::ArgumentVector(command);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);

    CommandResult result;
    pid_t child = ::fork();
    if (child == 0) {
      int fdIn = ::open(in.c_str(), O_RDONLY);
      int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::dup2(fdIn, 0) < 0 || ::dup2(fdOut, 1) < 0 ||
          ::dup2(fdErr, 2) < 0) {
        ::_exit(127);
      }
      // No controlling terminal, so a password can only come from standard input.
      ::setsid();
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (child < 0) {
      return result;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  /// Adds user `name` with `password` through the command; true on success.
  bool AddUser(const std::string& name, const std::string& password) const {
    return Run({"user", "add", name, "--password-stdin"}, password + "\n").exitCode == 0;
  }

  /// Reads a whole file; empty when it cannot be read.
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string root_;
};

}  // namespace qvauth_test
