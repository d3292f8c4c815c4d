// NumericCast: conversion between integer types that raises instead of losing the value.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace qv::kep {

/// Raises qv::kep::exception::OutOfRange from the conversion's raise site
/// (source qv/kep/NumericCast). Used by NumericCast; never returns.
[[noreturn]] void RaiseNumericCastOutOfRange();

/// Whether `value` can be represented in the integer type To.
template <typename To, typename From>
constexpr bool NumericFits(From value) noexcept {
  static_assert(std::is_integral<To>::value && std::is_integral<From>::value,
                "NumericCast converts between integer types");
  // Compare in the widest type of matching signedness so that neither side is
  // converted implicitly (a negative value never compares as a large unsigned one).
  if (std::is_signed<From>::value) {
    const intmax_t v = static_cast<intmax_t>(value);
    if (v < 0) {
      return std::is_signed<To>::value &&
             v >= static_cast<intmax_t>(std::numeric_limits<To>::min());
    }
    return static_cast<uintmax_t>(v) <= static_cast<uintmax_t>(std::numeric_limits<To>::max());
  }
  return static_cast<uintmax_t>(value) <= static_cast<uintmax_t>(std::numeric_limits<To>::max());
}

/// Returns `value` converted to To. Raises OutOfRange (qv/kep/NumericCast,
/// site 112) when To cannot represent it; nothing is converted then.
template <typename To, typename From>
To NumericCast(From value) {
  if (!NumericFits<To>(value)) {
    RaiseNumericCastOutOfRange();
  }
  return static_cast<To>(value);
}

}  // namespace qv::kep
