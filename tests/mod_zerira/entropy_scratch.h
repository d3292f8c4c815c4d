// Points the SRP engine's entropy start-up at a private scratch directory for the whole test
// program, so that its scratch file never lands in the shared /tmp. Include it in one source of
// a test program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "srp/random.h"

namespace zerira_test {

class EntropyScratchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* base = std::getenv("ZERIRA_TEST_BINARY_DIR");
    if (base == nullptr || *base == '\0') {
      base = std::getenv("TMPDIR");
    }
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/entropy-XXXXXX";
    ASSERT_NE(mkdtemp(&path_[0]), nullptr);
    EntropyHooks hooks;
    hooks.scratchDirectory = path_.c_str();
    setEntropyHooks(&hooks);
  }
  void TearDown() override {
    setEntropyHooks(nullptr);
    rmdir(path_.c_str());
  }

 private:
  std::string path_;
};

inline ::testing::Environment* const kEntropyScratch =
    ::testing::AddGlobalTestEnvironment(new EntropyScratchEnvironment);

}  // namespace zerira_test
