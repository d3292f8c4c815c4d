// Helpers for the tests of the engine's group and verifier files: a private temporary
// directory, whole-file reads and writes, hex conversions.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "srp/random.h"
#include "test_support.h"

namespace srpfiles_test {

using srptest::Bytes;

/// A directory of its own under the test's build directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("ZERIRA_TEST_BINARY_DIR");
        std::string pattern = std::string(base != nullptr ? base : ".") + "/srpfiles.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// Test fixture with a temporary directory; the entropy start-up, should it run here, puts its
/// scratch file in that directory instead of "/tmp".
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        EntropyHooks hooks;
        hooks.scratchDirectory = dir_.path().c_str();
        setEntropyHooks(&hooks);
    }
    void TearDown() override { setEntropyHooks(nullptr); }

    TempDir dir_;
};

inline void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

/// Upper-case hex of `count` bytes, as the tests' expected values are written.
inline std::string toHex(const unsigned char *bytes, int count) {
    return srptest::toHex(bytes, count > 0 ? static_cast<size_t>(count) : 0, true);
}

using srptest::fromHex;

/// A stream over `content`, read through a temporary file of the directory.
inline FILE *openContent(const TempDir &dir, const std::string &name, const std::string &content) {
    writeFile(dir.file(name), content);
    return std::fopen(dir.file(name).c_str(), "r");
}

}  // namespace srpfiles_test
