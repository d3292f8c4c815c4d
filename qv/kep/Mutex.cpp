// Mutex: the library's recursive mutex that knows its holding thread.
#include "qv/kep/Mutex.h"

#include "qv/kep/osdep/PosixMutex.h"

namespace qv {
namespace kep {

Mutex::Mutex() : impl_(new osdep::PosixMutex) {}

Mutex::~Mutex() {
  delete impl_;
}

int32_t Mutex::Lock() noexcept {
  return impl_->Lock();
}

bool Mutex::TryLock() noexcept {
  return impl_->TryLock();
}

int Mutex::Unlock() noexcept {
  return impl_->Unlock();
}

bool Mutex::IsLockedByCurrentThread() const noexcept {
  return impl_->IsLockedByCurrentThread();
}

}  // namespace kep
}  // namespace qv
