// Test helpers for the operating-system layer: a private scratch directory and scoped
// environment variables, both undone when the test ends, and a check of the path unit's raises.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "qv/kep/StringBase.h"
#include "../TestSupport.h"

namespace qv::kep::osdep::testing {

// A directory made with mkdtemp below the test build folder (or the working directory),
// removed with everything in it when the object ends. Removal does not follow links.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = getenv("ZERIRA_TEST_BINARY_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/osdep-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
      return;
    }
    char* resolved = realpath(made, nullptr);
    path_ = resolved != nullptr ? resolved : made;
    free(resolved);
  }
  ~ScratchDirectory() {
    if (!path_.empty()) {
      // Make everything removable first (tests may drop permissions).
      nftw(path_.c_str(), MakeWritable, 16, FTW_PHYS);
      nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  /// The absolute, resolved path of the directory.
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int MakeWritable(const char* p, const struct stat* info, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) {
      chmod(p, (info->st_mode & 07777) | S_IRWXU);
    }
    return 0;
  }
  static int RemoveEntry(const char* p, const struct stat*, int, struct FTW*) {
    remove(p);
    return 0;
  }
  std::string path_;
};

// Sets (or with a null value unsets) an environment variable for one test and puts the
// old value back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    hadValue_ = old != nullptr;
    if (hadValue_) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (hadValue_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadValue_ = false;
};

inline void WriteTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

inline mode_t Permissions(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return static_cast<mode_t>(-1);
  }
  return info.st_mode & 07777;
}

// Runs `operation`, which must raise Kind from qv/kep/osdep/path at `line`.
template <class Kind, class Operation>
void ExpectPathRaises(int32_t line, Operation operation) {
  test_support::ExpectRaise<Kind>(operation, "qv/kep/osdep/path", line);
}

// The narrow test text as the library's wide path (ASCII only).
inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The narrow test text as a WideString path (ASCII only).
inline WideString W(const std::string& text) {
  const std::wstring wide = Wide(text);
  return WideString(wide.c_str(), static_cast<uint32_t>(wide.size()));
}

// A WideString of ASCII text as a narrow std::string, for comparisons.
inline std::string N(const WideString& text) {
  std::string narrow;
  for (const wchar_t c : text) {
    narrow.push_back(static_cast<char>(c));
  }
  return narrow;
}

}  // namespace qv::kep::osdep::testing
