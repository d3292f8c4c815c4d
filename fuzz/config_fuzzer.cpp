// Fuzz target: the server's configuration reader on arbitrary configuration text, with the
// module already loaded (its directives and its store are registered) and nothing listening.
//
// Properties: the reader either accepts the text, leaving a port of 0 to 65535 and a body limit
// of 0 or more, or refuses it with a message "FILE:LINE: ..." whose line is one of the text's.
// The text is read from a file in a scratch directory of its own; every '/' of the input is
// read as '_', so the paths it names (LoadModule, ErrorLog, Documents) stay inside that
// directory, which is emptied after each input.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/scratch_directory.h"
#include "fuzz_check.h"
#include "host.h"
#include "qvauth_fixture.h"

namespace {

qvauth_test::QvauthFixture* users = nullptr;
zerira_test::ScratchDirectory* scratch = nullptr;
std::string inputPath;
std::string resetPath;

// Removes what an input's directives made in the scratch directory.
void emptyScratch() {
  DIR* dir = opendir(scratch->path().c_str());
  FUZZ_CHECK(dir != nullptr);
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "reset.conf") {
      const std::string path = scratch->path() + "/" + name;
      if (unlink(path.c_str()) != 0) {
        rmdir(path.c_str());
      }
    }
  }
  closedir(dir);
}

bool load(const std::string& path, appweb::host::ListenerSettings* settings, std::string* error) {
  return appweb::host::loadConfig(path, settings, error);
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) {
    lines += c == '\n';
  }
  return lines + (!text.empty() && text.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  users = new qvauth_test::QvauthFixture;
  scratch = new zerira_test::ScratchDirectory("config-fuzz", "/tmp");
  FUZZ_CHECK(scratch->ok());
  std::atexit([] {
    delete scratch;
    delete users;
  });
  FUZZ_CHECK(setenv("QVSHAREDDIR", users->sharedDirectory().c_str(), 1) == 0);
  inputPath = scratch->path() + "/fuzz.conf";
  resetPath = scratch->path() + "/reset.conf";
  // Logging back to stderr, quiet, after every input.
  std::ofstream(resetPath) << "ErrorLog stderr level=0\n";

  const std::string start = scratch->path() + "/start.conf";
  std::ofstream(start) << "ErrorLog stderr level=0\nLoadModule zeRiraModule " ZERIRA_MODULE_LIBRARY
                          "\n";
  appweb::host::ListenerSettings settings;
  std::string error;
  if (!load(start, &settings, &error)) {
    std::fprintf(stderr, "config_fuzzer: %s\n", error.c_str());
    FUZZ_CHECK(false);
  }
  emptyScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    c = c == '/' ? '_' : c;
  }
  {
    std::ofstream out(inputPath, std::ios::binary | std::ios::trunc);
    out << text;
    FUZZ_CHECK(out.good());
  }

  appweb::host::ListenerSettings settings;
  std::string error;
  if (load(inputPath, &settings, &error)) {
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(settings.port >= 0 && settings.port <= 65535);
    FUZZ_CHECK(settings.limitRequestBody >= 0);
  } else {
    const std::string prefix = inputPath + ":";
    FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0);
    char* end = nullptr;
    const long line = std::strtol(error.c_str() + prefix.size(), &end, 10);
    FUZZ_CHECK(end != error.c_str() + prefix.size() && end[0] == ':' && end[1] == ' ');
    FUZZ_CHECK(line >= 1 && line <= lineCount(text));
  }

  appweb::host::ListenerSettings resetSettings;
  FUZZ_CHECK(load(resetPath, &resetSettings, &error));
  emptyScratch();
  return 0;
}
