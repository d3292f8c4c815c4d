// Property checks of the fuzz targets: a failed check is a finding, reported like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/// Ends the run with the failed property named when `condition` is false; libFuzzer then keeps
/// the input as a crash artifact.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace zerira_fuzz {

/// A NUL-terminated copy of the input in a block of exactly its size plus one, so that a read
/// past the terminator is caught by AddressSanitizer.
inline std::vector<char> textOf(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  return text;
}

/// Whether the `count` bytes at `a` and `b` are equal (an empty range is equal to any other).
inline bool sameBytes(const void* a, const void* b, size_t count) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

/// The input up to its first NUL byte, NUL-terminated.
inline std::vector<char> cText(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  return textOf(data, length);
}

}  // namespace zerira_fuzz
