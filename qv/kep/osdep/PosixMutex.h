// PosixMutex: a recursive POSIX mutex that records its holding thread and hold count.
#pragma once

#include <cstdint>

namespace qv {
namespace kep {
namespace osdep {

/// A recursive mutex over pthreads that knows which thread holds it and how
/// often. Created with priority inheritance on a real-time kernel. Not
/// copyable; destroy it only while no thread holds it.
class PosixMutex {
 public:
  /// The most holds one thread may stack by default: the largest count.
  static constexpr int32_t kMaxHolds = INT32_MAX;

  /// A free mutex. Lock and TryLock refuse a hold beyond `maxHolds` (at least
  /// 1) by the same thread. Throws std::bad_alloc when memory runs out and
  /// std::system_error when the system cannot create the mutex.
  explicit PosixMutex(int32_t maxHolds = kMaxHolds);
  PosixMutex(const PosixMutex&) = delete;
  PosixMutex& operator=(const PosixMutex&) = delete;
  ~PosixMutex();

  /// Waits for the mutex and adds a hold; returns the count before this hold
  /// (0 for a first hold). When the system refuses the lock, or the holds
  /// would exceed the limit, returns minus the error number (such as -EAGAIN)
  /// and neither holds the mutex nor changes the owner or count.
  int32_t Lock() noexcept;

  /// Adds a hold without waiting; true when the calling thread now holds the
  /// mutex. False, with owner and count untouched, when another thread holds
  /// it or the system or the hold limit refuses it.
  bool TryLock() noexcept;

  /// Removes one hold of the calling thread, releasing the mutex with the
  /// last; returns the result of pthread_mutex_unlock (0 on success). A thread
  /// that does not hold the mutex gets 0 and changes nothing.
  int Unlock() noexcept;

  /// Whether the calling thread holds the mutex. Takes no lock.
  bool IsLockedByCurrentThread() const noexcept;

 private:
  struct State;

  int32_t AddHold() noexcept;

  State* state_;
};

}  // namespace osdep
}  // namespace kep
}  // namespace qv
