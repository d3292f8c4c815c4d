// RealTimeKernel: whether the kernel is a real-time one, probed once per process.
#pragma once

#include <atomic>
#include <cstdint>

#include "qv/kep/osdep/SpinLock.h"

namespace qv {
namespace kep {
namespace osdep {

/// The kernel's flag file: its first byte is '1' on a real-time kernel.
constexpr char kRealTimeFlagFile[] = "/sys/kernel/realtime";

/// Writes false to `*answer`, then true when the first byte of the file at
/// `path` is '1'. A file that is missing, unreadable or empty leaves false.
/// Reads only that one byte.
void ProbeRealTimeFlagFile(const char* path, bool* answer) noexcept;

/// ProbeRealTimeFlagFile on kRealTimeFlagFile.
void ProbeRealTimeKernel(bool* answer) noexcept;

/// A value computed once, on first use; meant for static storage, where it is
/// constant-initialised: OnceValue v{{}, {0}, &answer, &initialiser};
struct OnceValue {
  SpinLock lock;               ///< serialises the first computation
  std::atomic<uint8_t> done;   ///< 1 once *value has been computed
  bool* value;                 ///< where the initialiser writes and readers read
  void (*initialiser)(bool*);  ///< computes the value
};

/// Returns `*record.value`, first running `record.initialiser(record.value)`
/// if no call has done so yet. The initialiser runs at most once per record,
/// however many threads call at once; none of them returns before the value
/// is stored. The initialiser must not use the same record.
bool GetOnceValue(OnceValue& record) noexcept;

/// Whether the kernel is a real-time one; probed on the first call and the
/// same answer ever after, even if the flag file changes.
bool IsRealTimeKernel() noexcept;

}  // namespace osdep
}  // namespace kep
}  // namespace qv
