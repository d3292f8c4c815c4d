// Helpers shared by the foundation library's tests: a scoped process locale, a check that an
// operation raises from a given unit and line, and strings of any instance built from ASCII.
#pragma once

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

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
