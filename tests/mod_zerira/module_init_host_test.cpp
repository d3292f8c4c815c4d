// Start-up of the module in zerira-host, with stand-ins for the user-database library in a
// temporary shared directory.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "host_support.h"

namespace {

using zerira_test::Host;
using zerira_test::ScratchDirectory;

constexpr char kLoadFailed[] =
    "QV Auth Module -- Caught exception while loading ZERira shared library";
constexpr char kModuleFailed[] = "QV Auth Module -- Failed to load ZERira module";
constexpr char kModuleLoaded[] = "QV Auth Module -- ZERira module loaded";

// A shared directory D whose D/ZERira/libqvauth.so is a copy of the stand-in built for `mode`
// (none when `mode` is empty).
std::string LayOutSharedDirectory(const ScratchDirectory& dir, const std::string& mode) {
  std::string shared = dir.file("share");
  mkdir(shared.c_str(), 0700);
  mkdir((shared + "/ZERira").c_str(), 0700);
  if (!mode.empty()) {
    std::string from = std::string(ZERIRA_MODULE_FIXTURE_DIR) + "/" + mode + "/libqvauth.so";
    std::string to = shared + "/ZERira/libqvauth.so";
    std::ofstream(to, std::ios::binary) << zerira_test::ReadWholeFile(from);
  }
  return shared;
}

struct StartCase {
  const char* name;
  const char* mode;      // stand-in library; "" for none
  const char* preamble;  // configuration before the module is loaded
  const char* logLine;   // the error line expected
  const char* calls;     // expected beginning of the stand-in's record
};

TEST(ModuleStartTest, EachFailureLogsItsLineAndRefusesTheModuleWithMinus16) {
  const StartCase cases[] = {
      {"library missing", "", "", kLoadFailed, ""},
      {"no GetInterface", "no_entry", "", kLoadFailed, ""},
      {"null interface", "null", "", kLoadFailed, "GetInterface 1238\n"},
      {"WrongLibraryVersion raised", "wrong_version", "", kLoadFailed, "GetInterface 1238\n"},
      {"another foundation kind raised", "other_error", "", kLoadFailed, "GetInterface 1238\n"},
      {"store registration refused", "good",
       "LoadModule storeSquatter " ZERIRA_MODULE_FIXTURE_DIR "/libzerira_store_squatter.so",
       kModuleFailed, "GetInterface 1238\nAddRef\n"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir("start");
    std::string shared = LayOutSharedDirectory(dir, c.mode);
    std::string record = dir.file("fixture.log");
    Host host;
    std::string loadModule =
        std::string(c.preamble) + "\nLoadModule zeRiraModule " + ZERIRA_MODULE_LIBRARY;
    EXPECT_FALSE(host.Start(dir, "", shared, {"ZERIRA_FIXTURE_LOG=" + record}, loadModule));
    EXPECT_EQ(1, host.ExitCode());
    EXPECT_NE(std::string::npos, host.Stderr().find("module zeRiraModule failed to start (-16)"))
        << host.Stderr();
    std::string log = host.Log();
    EXPECT_EQ(1, zerira_test::CountOf(log, c.logLine)) << log;
    EXPECT_EQ(std::string::npos, log.find(kModuleLoaded));
    // The exception's own text is not logged.
    EXPECT_EQ(std::string::npos, log.find("wrong version")) << log;
    EXPECT_EQ(0u, zerira_test::ReadWholeFile(record).rfind(c.calls, 0))
        << zerira_test::ReadWholeFile(record);
  }
}

TEST(ModuleStartTest, SuccessLogsAtLevel4AndExitReleasesTheInterfaceBeforeUnloading) {
  ScratchDirectory dir("start");
  std::string shared = LayOutSharedDirectory(dir, "good");
  std::string record = dir.file("fixture.log");
  Host host;
  ASSERT_TRUE(host.Start(dir, "", shared, {"ZERIRA_FIXTURE_LOG=" + record})) << host.Stderr();
  EXPECT_NE(std::string::npos, host.Log().find(std::string(" 4: ") + kModuleLoaded)) << host.Log();
  EXPECT_EQ("GetInterface 1238\nAddRef\nAddRef\nRelease\n", zerira_test::ReadWholeFile(record));
  EXPECT_EQ(0, host.Stop());
  // The holder keeps one reference until exit, gives it back, and only then is the library
  // unloaded.
  EXPECT_EQ("GetInterface 1238\nAddRef\nAddRef\nRelease\nRelease\nunloaded\n",
            zerira_test::ReadWholeFile(record));
}

}  // namespace
