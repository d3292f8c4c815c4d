// Helpers shared by the foundation library's tests: a scoped process locale, a check that an
// operation raises from a given unit and site, strings of any instance built from ASCII, and
// for the operating-system layer a private scratch directory, scoped environment variables,
// whole-file reads and writes and a check of the path unit's raises.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/scratch_directory.h"
#include "qv/kep/StringBase.h"

namespace qv::kep::test_support {

// Sets the process's locale for one test and restores the one it found. A required locale
// that is not available fails the test; an optional one only reports it through ok().
class ScopedLocale {
 public:
  enum Need { kRequired, kOptional };

  explicit ScopedLocale(const char* name, Need need = kRequired)
      : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    if (!ok_ && need == kRequired) {
      ADD_FAILURE() << "locale " << name << " is not available";
    }
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// Runs `f`, which must raise `Kind` from `file` (null: no source unit), `line`.
template <class Kind, class F>
void ExpectRaise(F f, const char* file, int32_t line) {
  try {
    f();
    ADD_FAILURE() << "nothing raised, expected line " << line;
  } catch (const Kind& e) {
    EXPECT_EQ(e.line, line);
    if (file == nullptr) {
      EXPECT_EQ(e.file, nullptr);
    } else {
      ASSERT_NE(e.file, nullptr);
      EXPECT_STREQ(e.file, file);
    }
  }
}

// Builds a string of instance S from ASCII text (wide strings take each byte as a code point),
// counting the given number of elements so that texts may hold NUL elements.
template <typename S>
S Make(const char* text, uint32_t count) {
  using Element = typename S::value_type;
  std::basic_string<Element> elements;
  for (uint32_t i = 0; i < count; ++i) {
    elements.push_back(static_cast<Element>(static_cast<unsigned char>(text[i])));
  }
  return S(elements.data(), static_cast<uint32_t>(elements.size()));
}

// Builds a string of instance S from ASCII text up to its NUL.
template <typename S>
S Make(const char* text) {
  return Make<S>(text, static_cast<uint32_t>(std::strlen(text)));
}

// The ASCII character as an element of instance S.
template <typename S>
typename S::value_type El(char c) {
  return static_cast<typename S::value_type>(static_cast<unsigned char>(c));
}

// The text of s as ASCII, for comparisons in expectations.
template <typename S>
std::string Text(const S& s) {
  std::string out;
  for (uint32_t i = 0; i < s.size(); ++i) {
    out.push_back(static_cast<char>(s[i]));
  }
  return out;
}

}  // namespace qv::kep::test_support

namespace qv::kep::osdep::testing {

// The project's scratch directory; the osdep tests name theirs "osdep-XXXXXX".
class ScratchDirectory : public zerira_test::ScratchDirectory {
 public:
  ScratchDirectory() : zerira_test::ScratchDirectory("osdep") {
    if (!ok()) {
      ADD_FAILURE() << "mkdtemp failed below the test build folder";
    }
  }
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
inline std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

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
