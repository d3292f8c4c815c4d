// SpinLock: a small sleeping spin lock on one 32-bit word, and SleepMilliseconds.
#include "qv/kep/osdep/SpinLock.h"

#include <cerrno>
#include <ctime>

namespace qv {
namespace kep {
namespace osdep {

SpinLockGuard::~SpinLockGuard() {
  if (lock_ != nullptr) {
    lock_->Unlock();
  }
}

SpinLockGuard SpinLock::Lock(uint32_t maxBackoffMs) noexcept {
  uint32_t backoff = 0;
  while (!TryLock()) {
    SleepMilliseconds(backoff);
    if (backoff < maxBackoffMs) {
      ++backoff;
    }
  }
  return SpinLockGuard(this);
}

bool SpinLock::TryLock() noexcept {
  uint32_t expected = 0;
  return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void SpinLock::Unlock() noexcept {
  uint32_t expected = 1;
  word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed);
}

void SleepMilliseconds(uint32_t milliseconds) noexcept {
  timespec interval;
  interval.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  interval.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  timespec remaining;
  while (nanosleep(&interval, &remaining) != 0 && errno == EINTR) {
    interval = remaining;
  }
}

}  // namespace osdep
}  // namespace kep
}  // namespace qv
