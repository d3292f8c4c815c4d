// AtomicInt: a signed 32-bit integer with indivisible, sequentially consistent updates.
#include "qv/kep/AtomicInt.h"

namespace qv {
namespace kep {

static_assert(std::atomic<int32_t>::is_always_lock_free, "AtomicInt must not fall back to a lock");

AtomicInt::AtomicInt(int32_t initial) noexcept : value_(initial) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The new value is derived in unsigned arithmetic so that the wrap at the
// limits (which the atomic add itself performs) is not signed overflow.
int32_t AtomicInt::Increment() noexcept {
  const int32_t before = value_.fetch_add(1);
  return static_cast<int32_t>(static_cast<uint32_t>(before) + 1u);
}

int32_t AtomicInt::Decrement() noexcept {
  const int32_t before = value_.fetch_sub(1);
  return static_cast<int32_t>(static_cast<uint32_t>(before) - 1u);
}

int32_t AtomicInt::Get() const noexcept {
  return value_.load();
}

void AtomicInt::Set(int32_t value) noexcept {
  value_.exchange(value);
}

int32_t AtomicInt::Exchange(int32_t value) noexcept {
  return value_.exchange(value);
}

int32_t AtomicInt::CompareExchange(int32_t expected, int32_t desired) noexcept {
  // On failure `found` receives the current value; on success it stays equal
  // to `expected`, which is then the value found.
  int32_t found = expected;
  value_.compare_exchange_strong(found, desired);
  return found;
}

}  // namespace kep
}  // namespace qv
