// PosixMutex: a recursive POSIX mutex that records its holding thread and hold count.
#include "qv/kep/osdep/PosixMutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "qv/kep/osdep/RealTimeKernel.h"

namespace qv {
namespace kep {
namespace osdep {

// Owner and count are written only by the thread holding `mutex`, but
// IsLockedByCurrentThread and Unlock read them without it, so both are atomic.
// A hold is marked by count > 0, never by the owner's value: pthread_t is
// opaque and no value of it is reserved for "nobody". The owner is published
// before the count and is left in place on release, so a thread can only see
// its own identity together with a positive count while it really holds the
// mutex.
struct PosixMutex::State {
  std::atomic<pthread_t> owner{};
  pthread_mutex_t mutex;
  std::atomic<int32_t> count{0};
  int32_t maxHolds = kMaxHolds;
};

namespace {

int InitRecursiveMutex(pthread_mutex_t* mutex, bool priorityInheritance) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) {
    return rc;
  }
  if (priorityInheritance) {
    rc = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  }
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  }
  if (rc == 0) {
    rc = pthread_mutex_init(mutex, &attr);
  }
  pthread_mutexattr_destroy(&attr);
  return rc;
}

}  // namespace

PosixMutex::PosixMutex(int32_t maxHolds) {
  std::unique_ptr<State> state(new State);
  state->maxHolds = maxHolds < 1 ? 1 : maxHolds;
  const bool priorityInheritance = IsRealTimeKernel();
  int rc = InitRecursiveMutex(&state->mutex, priorityInheritance);
  if (rc != 0 && priorityInheritance) {
    // A kernel without priority-inheriting futexes still gets a working lock.
    rc = InitRecursiveMutex(&state->mutex, false);
  }
  if (rc != 0) {
    throw std::system_error(rc, std::generic_category(), "pthread_mutex_init");
  }
  state_ = state.release();
}

PosixMutex::~PosixMutex() {
  pthread_mutex_destroy(&state_->mutex);
  delete state_;
}

// Called with `mutex` just acquired by this thread; undoes that acquisition
// when the hold limit is reached.
int32_t PosixMutex::AddHold() noexcept {
  const int32_t before = state_->count.load();
  if (before >= state_->maxHolds) {
    pthread_mutex_unlock(&state_->mutex);
    return -EAGAIN;
  }
  state_->owner.store(pthread_self());
  state_->count.store(before + 1);
  return before;
}

int32_t PosixMutex::Lock() noexcept {
  const int rc = pthread_mutex_lock(&state_->mutex);
  if (rc != 0) {
    return -rc;
  }
  return AddHold();
}

bool PosixMutex::TryLock() noexcept {
  if (pthread_mutex_trylock(&state_->mutex) != 0) {
    return false;
  }
  return AddHold() >= 0;
}

int PosixMutex::Unlock() noexcept {
  if (!IsLockedByCurrentThread()) {
    return 0;
  }
  state_->count.store(state_->count.load() - 1);
  return pthread_mutex_unlock(&state_->mutex);
}

bool PosixMutex::IsLockedByCurrentThread() const noexcept {
  return state_->count.load() > 0 && pthread_equal(state_->owner.load(), pthread_self()) != 0;
}

}  // namespace osdep
}  // namespace kep
}  // namespace qv
