// Tests for SpinLock, its guard, and SleepMilliseconds under signals.
#include "qv/kep/osdep/SpinLock.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

using qv::kep::osdep::SleepMilliseconds;
using qv::kep::osdep::SpinLock;
using qv::kep::osdep::SpinLockGuard;

TEST(SpinLockTest, TryLockTakesOnlyAFreeLock) {
  SpinLock lock;
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());  // still held
  lock.Unlock();
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLockTest, UnlockOnAFreeLockLeavesItFree) {
  SpinLock lock;
  lock.Unlock();
  lock.Unlock();
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLockTest, GuardReleasesOnceWhenItEnds) {
  SpinLock lock;
  {
    SpinLockGuard guard = lock.Lock();
    EXPECT_FALSE(lock.TryLock());
    SpinLockGuard moved(std::move(guard));
    EXPECT_FALSE(lock.TryLock());
  }
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLockTest, WaiterGetsTheLockAfterTheHolderReleases) {
  SpinLock lock;
  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  std::atomic<bool> waiting{false};
  std::thread waiter;
  {
    SpinLockGuard guard = lock.Lock();
    waiter = std::thread([&] {
      waiting = true;
      SpinLockGuard mine = lock.Lock(5);
      sawRelease = released.load();
    });
    while (!waiting.load())
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    released = true;
  }
  waiter.join();
  EXPECT_TRUE(sawRelease.load());
  EXPECT_TRUE(lock.TryLock());  // the waiter's guard released it too
  lock.Unlock();
}

TEST(SpinLockTest, ExcludesConcurrentHolders) {
  SpinLock lock;
  int counter = 0;  // deliberately not atomic
  std::thread threads[4];
  for (std::thread& thread : threads) {
    thread = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        SpinLockGuard guard = lock.Lock(1);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(counter, 4 * 2000);
}

std::atomic<int> signalsCaught{0};

void CountSignal(int) {
  signalsCaught.fetch_add(1);
}

TEST(SleepMillisecondsTest, SignalsDoNotCutTheSleepShort) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleep really sees EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  signalsCaught = 0;
  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      if (!done.load())
        pthread_kill(sleeper, SIGUSR1);
    }
  });

  const auto start = std::chrono::steady_clock::now();
  SleepMilliseconds(120);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GE(elapsed, std::chrono::milliseconds(120))
      << "slept " << std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()
      << " us";
  EXPECT_GT(signalsCaught.load(), 0);
}

TEST(SleepMillisecondsTest, SleepsAtLeastTheGivenTime) {
  const uint32_t durations[] = {0, 1, 25};
  for (uint32_t ms : durations) {
    SCOPED_TRACE(ms);
    const auto start = std::chrono::steady_clock::now();
    SleepMilliseconds(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
  }
}

}  // namespace
