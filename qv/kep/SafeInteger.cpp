// qv/kep/SafeInteger: unsigned 32-bit arithmetic that raises instead of wrapping.
#include "qv/kep/SafeInteger.h"

#include "qv/kep/Exception.h"

namespace qv::kep {

namespace {
// Raise sites carry fixed lines so that a reported location names the operation that
// overflowed, not the caller; the values are part of what handlers and logs rely on.
constexpr char kSourceUnit[] = "qv/kep/SafeInteger";
constexpr int32_t kLineAddOverflow = 125;
constexpr int32_t kLineMultiplyOverflow = 163;
constexpr int32_t kLineDoubleOverflow = 194;
constexpr uint32_t kMax = 0xFFFFFFFFu;
}  // namespace

uint32_t SafeInteger::Add(uint32_t a, uint32_t b) {
  if (b > kMax - a) {
    exception::Raise(exception::OutOfRange(), kSourceUnit, kLineAddOverflow);
  }
  return a + b;
}

uint32_t SafeInteger::Multiply(uint32_t count, uint32_t size) {
  if (size != 0 && count > kMax / size) {
    exception::Raise(exception::OutOfRange(), kSourceUnit, kLineMultiplyOverflow);
  }
  return count * size;
}

uint32_t SafeInteger::Double(uint32_t a) {
  if (a >= 0x80000000u) {
    exception::Raise(exception::OutOfRange(), kSourceUnit, kLineDoubleOverflow);
  }
  return a * 2u;
}

}  // namespace qv::kep
