// Helpers shared by the tests of the SRP engine: byte strings, hex text, SHA-1 of a byte string,
// the RFC 5054 known answers, and for the group and verifier files a fixture with a scratch
// directory and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "rfc5054_vectors.h"
#include "srp/random.h"

namespace srptest {

using Bytes = std::vector<unsigned char>;

/// Hex text of `count` bytes, two digits a byte, lower case unless `upper`.
inline std::string toHex(const unsigned char* bytes, size_t count, bool upper = false) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

/// Lower-case hex text of `bytes`.
inline std::string toHex(const Bytes& bytes) {
  return toHex(bytes.data(), bytes.size());
}

/// The bytes of hex text, two digits a byte (either case); a last odd digit is ignored.
inline Bytes fromHex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

/// The characters of `text` as bytes.
inline Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

/// The parts one after the other.
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

/// SHA-1 of `data`, computed by Crypto++.
inline Bytes sha1(const Bytes& data) {
  Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
  CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace srptest

namespace srpfiles_test {

using srptest::Bytes;

using TempDir = zerira_test::ScratchDirectory;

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

  TempDir dir_{"srpfiles"};
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

/// Upper-case hex of `count` bytes, as the tests' expected values are written.
inline std::string toHex(const unsigned char* bytes, int count) {
  return srptest::toHex(bytes, count > 0 ? static_cast<size_t>(count) : 0, true);
}

using srptest::fromHex;

/// A stream over `content`, read through a temporary file of the directory.
inline FILE* openContent(const TempDir& dir, const std::string& name, const std::string& content) {
  writeFile(dir.file(name), content);
  return std::fopen(dir.file(name).c_str(), "r");
}

}  // namespace srpfiles_test
