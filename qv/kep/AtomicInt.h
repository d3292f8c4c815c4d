// AtomicInt: a signed 32-bit integer with indivisible, sequentially consistent updates.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {
namespace kep {

/// One naturally aligned signed 32-bit word. Every operation is a single
/// indivisible, sequentially consistent operation on it; none blocks or
/// enters the kernel. Increment and Decrement wrap at the 32-bit limits.
class AtomicInt {
 public:
  /// Stores `initial`, then issues a full memory barrier.
  explicit AtomicInt(int32_t initial) noexcept;
  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  /// Adds 1; returns the new value.
  int32_t Increment() noexcept;
  /// Subtracts 1; returns the new value.
  int32_t Decrement() noexcept;
  /// Returns the current value.
  int32_t Get() const noexcept;
  /// Stores `value`.
  void Set(int32_t value) noexcept;
  /// Stores `value`; returns the value before.
  int32_t Exchange(int32_t value) noexcept;
  /// Replaces the value by `desired` if it equals `expected`, else leaves it;
  /// returns the value found (equal to `expected` exactly when it replaced it).
  int32_t CompareExchange(int32_t expected, int32_t desired) noexcept;

  /// Signed comparisons of the current value with `a`.
  bool operator==(int a) const noexcept { return Get() == a; }
  bool operator!=(int a) const noexcept { return Get() != a; }
  bool operator>(int a) const noexcept { return Get() > a; }
  bool operator>=(int a) const noexcept { return Get() >= a; }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace kep
}  // namespace qv
