// qv/kep/SafeInteger: unsigned 32-bit arithmetic that raises instead of wrapping.
#pragma once

#include <cstdint>

namespace qv::kep {

/// An unsigned 32-bit value whose arithmetic raises qv::kep::exception::OutOfRange
/// ("Out of range", source "qv/kep/SafeInteger") instead of wrapping. Every element count,
/// byte size and length in the library is computed here, so that no size can wrap into a
/// small block. Each operation reports its own fixed line, whoever the caller is.
class SafeInteger {
 public:
  /// Holds `value`.
  constexpr explicit SafeInteger(uint32_t value = 0) noexcept : value_(value) {}

  /// The value held.
  constexpr uint32_t Get() const noexcept { return value_; }

  /// a + b; raises OutOfRange (site 125) when the sum exceeds 0xFFFFFFFF.
  static uint32_t Add(uint32_t a, uint32_t b);

  /// count * size (an element count times an element size); raises OutOfRange (site 163)
  /// when the product exceeds 0xFFFFFFFF.
  static uint32_t Multiply(uint32_t count, uint32_t size);

  /// 2 * a; raises OutOfRange (site 194) when a >= 0x80000000.
  static uint32_t Double(uint32_t a);

  /// Checked sum, as Add.
  SafeInteger operator+(SafeInteger other) const { return SafeInteger(Add(value_, other.value_)); }

  /// Checked product, as Multiply.
  SafeInteger operator*(SafeInteger other) const {
    return SafeInteger(Multiply(value_, other.value_));
  }

 private:
  uint32_t value_;
};

}  // namespace qv::kep
