// Tests for the real-time kernel probe and the once-only value behind it.
#include "qv/kep/osdep/RealTimeKernel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_directory.h"

namespace {

using qv::kep::osdep::GetOnceValue;
using qv::kep::osdep::IsRealTimeKernel;
using qv::kep::osdep::OnceValue;
using qv::kep::osdep::ProbeRealTimeFlagFile;

// A scratch directory under the test's build folder, removed with its files.
class ProbeFileTest : public testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test writes below an empty
  // path.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok()) << std::strerror(errno);
    dir_ = scratch_.path();
  }
  // Returns the path even if opening failed. The failure is already recorded, and the caller's
  // check of the answer then runs against a missing file.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      close(fd);
    }
    return path;
  }

  zerira_test::ScratchDirectory scratch_{"rtprobe"};
  std::string dir_;
};

TEST_F(ProbeFileTest, AnswerComesFromTheFirstByteOfTheFile) {
  struct Case {
    const char* name;
    std::string content;
    bool expected;
  };
  const Case cases[] = {
      {"one and line feed", "1\n", true},
      {"one alone", "1", true},
      {"zero", "0", false},
      {"empty", "", false},
      {"one not first", "01", false},
      {"other text", "yes", false},
      {"leading space", " 1", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own file: realtime0, realtime1 and so on.
    const std::string path = Write("realtime" + std::to_string(n++), c.content);
    // Starts as the opposite of the expected answer, so a probe that leaves the output unwritten
    // fails in every case, including those that expect false.
    bool answer = !c.expected;
    ProbeRealTimeFlagFile(path.c_str(), &answer);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST_F(ProbeFileTest, MissingOrUnreadableFileAnswersFalse) {
  // The directory can be opened for reading but read fails on it, so the two paths cover a failed
  // open and a failed read.
  const std::string paths[] = {dir_ + "/absent", dir_};  // a directory cannot be read
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    bool answer = true;
    ProbeRealTimeFlagFile(path.c_str(), &answer);
    EXPECT_FALSE(answer);
  }
}

TEST(RealTimeKernelTest, ProbesTheKernelFlagFile) {
  EXPECT_STREQ(qv::kep::osdep::kRealTimeFlagFile, "/sys/kernel/realtime");
}

TEST(RealTimeKernelTest, AnswerStaysTheSame) {
  // The right answer depends on the machine running the test, so only its constancy is checked.
  const bool first = IsRealTimeKernel();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(IsRealTimeKernel(), first);
}

// Shared by both initialisers below, so each test that uses it resets it first. It is atomic
// because a faulty once-guard could let several threads count at the same time.
std::atomic<int> initialiserCalls{0};

void SlowCountingInitialiser(bool* value) {
  initialiserCalls.fetch_add(1);
  // Long enough that the other callers arrive while it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  *value = true;
}

TEST(OnceValueTest, ManyConcurrentCallersRunTheInitialiserOnce) {
  initialiserCalls = 0;
  bool value = false;
  // The record holds the address of the local value, so both must outlive the threads; the joins
  // below ensure that.
  OnceValue record{{}, {0}, &value, &SlowCountingInitialiser};
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::atomic<int> trueAnswers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Holds the threads back until all sixteen exist, so that their first calls overlap instead
      // of running one after another as they start.
      while (!go.load())
        std::this_thread::yield();
      if (GetOnceValue(record))
        trueAnswers.fetch_add(1);
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(initialiserCalls.load(), 1);
  // A caller that returned before the initialiser had stored its result would read the initial
  // false and lower this count.
  EXPECT_EQ(trueAnswers.load(), kThreads);
  // Later calls keep the stored answer without asking again, even if it changes.
  value = false;
  // The answer is read through the pointer on each call, so the changed value shows, while the
  // call count stays at 1.
  EXPECT_FALSE(GetOnceValue(record));
  EXPECT_EQ(initialiserCalls.load(), 1);
}

void FalseInitialiser(bool* value) {
  initialiserCalls.fetch_add(1);
  *value = false;
}

TEST(OnceValueTest, AFalseAnswerIsAlsoComputedOnlyOnce) {
  initialiserCalls = 0;
  // Starts true, so the false answer proves that the initialiser ran. If completion were judged by
  // the value itself, false would look like "not yet run" and the count would reach 2.
  bool value = true;
  OnceValue record{{}, {0}, &value, &FalseInitialiser};
  EXPECT_FALSE(GetOnceValue(record));
  EXPECT_FALSE(GetOnceValue(record));
  EXPECT_EQ(initialiserCalls.load(), 1);
}

}  // namespace
