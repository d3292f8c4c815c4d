// Tests for PosixMutex: a refused hold is never counted.
#include "qv/kep/osdep/PosixMutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using qv::kep::osdep::PosixMutex;

// A second thread is needed because the owner could simply take the mutex again. The thread
// releases what it took, since a hold belongs to its thread, and join makes reading the flag
// afterwards free of a race.
bool TryLockOnOtherThread(PosixMutex& mutex) {
  bool took = false;
  std::thread thread([&] {
    took = mutex.TryLock();
    if (took)
      mutex.Unlock();
  });
  thread.join();
  return took;
}

TEST(PosixMutexTest, HoldsBeyondTheLimitAreRefusedAndNotCounted) {
  PosixMutex mutex(2);
  // Lock returns the number of holds the thread already had, so 0 and then 1. At the limit of 2 it
  // returns a negative error number instead.
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(mutex.Lock(), -EAGAIN);
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_TRUE(mutex.IsLockedByCurrentThread());
  // Exactly two releases free it: the refused attempts left nothing behind,
  // neither in the count nor in the system mutex.
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_TRUE(mutex.IsLockedByCurrentThread());
  EXPECT_FALSE(TryLockOnOtherThread(mutex));
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  EXPECT_TRUE(TryLockOnOtherThread(mutex));
}

TEST(PosixMutexTest, AHoldFreedBelowTheLimitCanBeTakenAgain) {
  PosixMutex mutex(1);
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_LT(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  // TryLock obeys the same limit: the released hold is available once, and the next attempt is
  // refused.
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_TRUE(TryLockOnOtherThread(mutex));
}

TEST(PosixMutexTest, DefaultAllowsDeepRecursion) {
  PosixMutex mutex;
  constexpr int32_t kDepth = 1000;
  // The return value must follow the depth exactly, from 0 up to 999.
  for (int32_t i = 0; i < kDepth; ++i)
    ASSERT_EQ(mutex.Lock(), i);
  for (int32_t i = 0; i < kDepth; ++i)
    ASSERT_EQ(mutex.Unlock(), 0);
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  EXPECT_TRUE(TryLockOnOtherThread(mutex));
}

}  // namespace
