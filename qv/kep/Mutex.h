// Mutex: the library's recursive mutex that knows its holding thread.
#pragma once

#include <cstdint>

namespace qv {
namespace kep {

namespace osdep {
class PosixMutex;
}

/// A recursive mutex that records which thread holds it and how often; it
/// takes the room of one pointer. Created with priority inheritance on a
/// real-time kernel. Not copyable; destroy it only while no thread holds it.
class Mutex {
 public:
  /// A free mutex. Throws std::bad_alloc when memory runs out and
  /// std::system_error when the system cannot create the mutex.
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  /// Waits for the mutex and adds a hold; returns the count before this hold
  /// (0 for a first hold). A lock the system refuses (such as too many holds)
  /// returns minus the error number and holds nothing.
  int32_t Lock() noexcept;

  /// Adds a hold without waiting; true when the calling thread now holds it.
  bool TryLock() noexcept;

  /// Removes one hold of the calling thread; returns 0 on success. A thread
  /// that does not hold the mutex gets 0 and changes nothing.
  int Unlock() noexcept;

  /// Whether the calling thread holds the mutex. Takes no lock.
  bool IsLockedByCurrentThread() const noexcept;

 private:
  osdep::PosixMutex* impl_;
};

}  // namespace kep
}  // namespace qv
