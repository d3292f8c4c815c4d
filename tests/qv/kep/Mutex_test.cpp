// Tests for Mutex: recursion counts, ownership across threads, mutual exclusion.
#include "qv/kep/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using qv::kep::Mutex;

// Runs `f` on a new thread and returns its result.
template <typename F>
auto OnOtherThread(F f) -> decltype(f()) {
  decltype(f()) result{};
  std::thread thread([&] { result = f(); });
  thread.join();
  return result;
}

static_assert(!std::is_copy_constructible<Mutex>::value, "Mutex must not be copyable");
static_assert(!std::is_copy_assignable<Mutex>::value, "Mutex must not be copyable");
static_assert(sizeof(Mutex) == sizeof(void*), "Mutex takes the room of one pointer");

TEST(MutexTest, LockReturnsTheCountBeforeEachHold) {
  Mutex mutex;
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_EQ(mutex.Lock(), 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    EXPECT_EQ(mutex.Unlock(), 0);
  }
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(MutexTest, FreeMutexIsHeldByNoThread) {
  Mutex mutex;
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.IsLockedByCurrentThread(); }));
  EXPECT_EQ(mutex.Unlock(), 0);  // nothing to release: no effect
  EXPECT_TRUE(OnOtherThread([&] {
    const bool took = mutex.TryLock();
    mutex.Unlock();
    return took;
  }));
}

TEST(MutexTest, TryLockFromAnotherThreadFailsAndLeavesTheHolderAlone) {
  Mutex mutex;
  ASSERT_EQ(mutex.Lock(), 0);
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
  EXPECT_FALSE(OnOtherThread([&] { return mutex.IsLockedByCurrentThread(); }));
  EXPECT_TRUE(mutex.IsLockedByCurrentThread());
  EXPECT_EQ(mutex.Lock(), 1);  // the count was not disturbed
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
}

TEST(MutexTest, UnlockByANonHolderReturnsZeroAndKeepsTheLock) {
  Mutex mutex;
  ASSERT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(OnOtherThread([&] { return mutex.Unlock(); }), 0);
  EXPECT_TRUE(mutex.IsLockedByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(MutexTest, AnotherThreadCanLockOnceTheHolderReleasesEveryHold) {
  Mutex mutex;
  ASSERT_EQ(mutex.Lock(), 0);
  ASSERT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));  // one hold left
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(OnOtherThread([&] {
              const int32_t before = mutex.Lock();
              const bool mine = mutex.IsLockedByCurrentThread();
              mutex.Unlock();
              return mine ? before : -100;
            }),
            0);
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
}

TEST(MutexTest, LockWaitsUntilTheHolderReleases) {
  Mutex mutex;
  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  ASSERT_EQ(mutex.Lock(), 0);
  std::thread waiter([&] {
    mutex.Lock();
    sawRelease = released.load();
    mutex.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  released = true;
  EXPECT_EQ(mutex.Unlock(), 0);
  waiter.join();
  EXPECT_TRUE(sawRelease.load());
}

TEST(MutexTest, GuardsASharedCounterAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  Mutex mutex;
  int counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        mutex.Lock();
        mutex.Lock();  // recursive holds inside the critical section
        ++counter;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

}  // namespace
