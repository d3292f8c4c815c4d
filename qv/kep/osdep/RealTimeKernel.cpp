// RealTimeKernel: whether the kernel is a real-time one, probed once per process.
#include "qv/kep/osdep/RealTimeKernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {
namespace kep {
namespace osdep {

namespace {

bool realTimeAnswer = false;

// Constant-initialised, so it is usable from other units' static initialisers.
OnceValue realTimeOnce{{}, {0}, &realTimeAnswer, &ProbeRealTimeKernel};

}  // namespace

void ProbeRealTimeFlagFile(const char* path, bool* answer) noexcept {
  *answer = false;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return;
  }
  char first = 0;
  ssize_t got;
  do {
    got = read(fd, &first, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && first == '1') {
    *answer = true;
  }
  // Not repeated on EINTR: on Linux the descriptor is gone either way.
  close(fd);
}

void ProbeRealTimeKernel(bool* answer) noexcept {
  ProbeRealTimeFlagFile(kRealTimeFlagFile, answer);
}

bool GetOnceValue(OnceValue& record) noexcept {
  // Fast path: the acquire load pairs with the release store below, so a set
  // flag guarantees the value is visible.
  if (record.done.load(std::memory_order_acquire) == 0) {
    SpinLockGuard guard = record.lock.Lock(100);
    if (record.done.load(std::memory_order_relaxed) == 0) {
      record.initialiser(record.value);
      record.done.store(1, std::memory_order_release);
    }
  }
  return *record.value;
}

bool IsRealTimeKernel() noexcept {
  return GetOnceValue(realTimeOnce);
}

}  // namespace osdep
}  // namespace kep
}  // namespace qv
