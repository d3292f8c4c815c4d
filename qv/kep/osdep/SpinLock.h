// SpinLock: a small sleeping spin lock on one 32-bit word, and SleepMilliseconds.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {
namespace kep {
namespace osdep {

class SpinLock;

/// Holds a taken SpinLock and releases it when it ends. Movable, not copyable;
/// a moved-from guard releases nothing.
class SpinLockGuard {
 public:
  /// Takes over the release of `lock`, which the caller already holds.
  explicit SpinLockGuard(SpinLock* lock) noexcept : lock_(lock) {}
  SpinLockGuard(SpinLockGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(SpinLockGuard&&) = delete;
  /// Releases the lock it holds, if any.
  ~SpinLockGuard();

 private:
  SpinLock* lock_;
};

/// A non-re-entrant lock on one 32-bit word (0 free, 1 held) that waits by
/// sleeping with a growing back-off instead of spinning hard. Meant for rare,
/// short work; usable in statically initialised records.
class SpinLock {
 public:
  constexpr SpinLock() noexcept : word_(0) {}
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  /// Takes the lock, waiting as long as it takes. Between attempts it sleeps
  /// 0, 1, 2, ... ms, growing by 1 ms up to `maxBackoffMs`. The returned guard
  /// releases the lock when it ends.
  SpinLockGuard Lock(uint32_t maxBackoffMs = 100) noexcept;

  /// Takes the lock when it is free; returns whether it did. Never waits.
  bool TryLock() noexcept;

  /// Releases the lock; a lock that is not held stays free.
  void Unlock() noexcept;

 private:
  std::atomic<uint32_t> word_;
};

/// Sleeps for `milliseconds`; a signal that interrupts the sleep does not cut
/// it short (the remaining time is slept). 0 gives up the processor once.
void SleepMilliseconds(uint32_t milliseconds) noexcept;

}  // namespace osdep
}  // namespace kep
}  // namespace qv
