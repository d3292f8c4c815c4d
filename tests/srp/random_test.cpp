// Tests of the SRP engine's random bytes and its entropy start-up.
//
// The start-up runs once per process and leaves process-wide traces (a SIGALRM handler, the
// environment it read), so every test that watches it runs the start-up in a forked child and
// reads back what the child reports through a pipe.
#include "srp/random.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Keeps every start-up of this test process (randomBytes runs one) out of the real /tmp.
class ScratchDirectoryEnvironment : public ::testing::Environment {
 public:
  // The hook takes a plain character pointer, so the directory name is kept in the member path_
  // and not in a temporary string that would end with this method.
  void SetUp() override {
    directory_ = std::make_unique<zerira_test::ScratchDirectory>("random_scratch");
    ASSERT_TRUE(directory_->ok());
    path_ = directory_->path();
    EntropyHooks hooks;
    hooks.scratchDirectory = path_.c_str();
    setEntropyHooks(&hooks);
  }
  // The hooks go first and the directory second, so that no start-up in between is pointed at a
  // directory that is already gone.
  void TearDown() override {
    setEntropyHooks(nullptr);
    directory_.reset();
  }

 private:
  std::unique_ptr<zerira_test::ScratchDirectory> directory_;
  std::string path_;
};

::testing::Environment* const scratchEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScratchDirectoryEnvironment);

// --- child process plumbing ---------------------------------------------------------------

int reportDescriptor = -1;

// Sends one line through write(2), not stdio, so nothing is left in a buffer when the child ends
// by _exit. The loop is needed because write may take just part of the text. On an error the rest
// is dropped without a word; the parent notices this as a missing report.
void report(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(reportDescriptor, text.data() + done, text.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// The defaults double as the result of a failed pipe or fork, and a child killed by a signal also
// leaves exited false and exitCode -1. Tests therefore assert exited before they trust the output.
struct ChildRun {
  bool exited = false;    // ended by itself with an exit code
  bool timedOut = false;  // killed after the deadline
  int exitCode = -1;
  std::string output;  // reports and standard error of the child
};

// Runs body in a forked child whose standard error and reports go to the parent; kills the
// child when it has not ended after timeoutSeconds.
ChildRun runInChild(const std::function<void()>& body, int timeoutSeconds = 60) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) {
    return run;
  }
  // Text still buffered at the fork would be copied into the child, which could then print it a
  // second time.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Descriptor 2 becomes the pipe too, so messages the engine prints, such as the "tick: "
    // lines, arrive in the same output as the reports, in the order they were written.
    dup2(fds[1], 2);
    reportDescriptor = fds[1];
    body();
    std::fflush(stderr);
    // Plain exit would run the destructors and exit handlers that the child inherited from the
    // test process. _exit skips them, and it also skips flushing, hence the flush just before.
    _exit(0);
  }
  // The parent must give up its own write end: read reports end of file once every write end is
  // closed, so with this one open the loop below would run on to the deadline.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return run;
  }
  // One deadline covers the whole run. The time left is worked out again on every round, so a
  // child that keeps reporting cannot extend it: with 60 seconds allowed and 45 gone, the next
  // poll waits at most 15000 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd waitFor{fds[0], POLLIN, 0};
    const int ready = poll(&waitFor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // A poll that ran out of time is not handled here. The loop head looks at the clock again and
    // decides there whether the deadline has passed.
    if (ready <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    // Zero is end of file: the child has ended and its copies of the write end are closed. This is
    // the normal way out of the loop.
    if (n <= 0) {
      break;
    }
    run.output.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The kill has to come before waitpid, which would otherwise block on a child that is still
  // running. waitpid is called in both cases, so no zombie process stays behind.
  if (run.timedOut) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A run past its deadline does not count as exited, even if the child managed to end by itself
  // just before the signal reached it.
  if (!run.timedOut && WIFEXITED(status)) {
    run.exited = true;
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

// The reported lines that start with prefix + ' ', without the prefix.
std::vector<std::string> reported(const std::string& output, const std::string& prefix) {
  std::vector<std::string> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // The comparison includes the space, so prefix "seed" does not match a line starting with
    // "seeds". Lines from standard error that lack the prefix are passed over.
    if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) {
      values.push_back(line.substr(prefix.size() + 1));
    }
  }
  return values;
}

// Any count other than one gives a text such as "<2 reports>" in place of a value, so an equality
// check fails and shows the count. A check for inequality would pass on that text, so such tests
// must check the count separately.
std::string reportedOnce(const std::string& output, const std::string& prefix) {
  const auto values = reported(output, prefix);
  return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " reports>";
}

using srptest::fromHex;
using srptest::toHex;

// Hooks that report to the parent.
void reportStat(const char* source) {
  report(std::string("stat ") + source);
}

// Hexadecimal keeps the record on one line, since its raw bytes may include a newline or a zero.
void reportSeed(const unsigned char* record, uint32_t size) {
  report("seed " + toHex(record, size));
}

// Raised by the three timer hooks below when they are asked to arm the timer. Fork gives each
// child its own copy, and startUpInChild sets it to zero before the start-up, so counts do not
// carry over between runs.
volatile sig_atomic_t timerArms;

// To setitimer a zero it_value means "disarm", so such calls are passed on but not counted. The
// result and errno are those of the real call.
int countingRealTimer(const itimerval* value) {
  if (value->it_value.tv_sec != 0 || value->it_value.tv_usec != 0) {
    timerArms = timerArms + 1;
  }
  return setitimer(ITIMER_REAL, value, nullptr);
}

// Claims success without touching the real timer, so no SIGALRM comes from it and the sampler has
// to end its wait by its own limit.
int timerThatNeverTicks(const itimerval* value) {
  if (value->it_value.tv_sec != 0 || value->it_value.tv_usec != 0) {
    timerArms = timerArms + 1;
  }
  return 0;
}

// Fails the way setitimer does, with -1 and errno set. The error is fixed to EINVAL so that a test
// can work out the message the engine prints.
int timerThatCannotBeArmed(const itimerval* value) {
  if (value->it_value.tv_sec != 0 || value->it_value.tv_usec != 0) {
    timerArms = timerArms + 1;
  }
  errno = EINVAL;
  return -1;
}

// Reports the SIGALRM disposition, the interval timer and the arm count after a start-up.
void reportTimerState() {
  struct sigaction current {};
  // A null new action makes sigaction a pure query, so looking at the disposition does not change
  // it.
  sigaction(SIGALRM, nullptr, &current);
  report(std::string("alarm ") + (current.sa_handler == SIG_DFL   ? "default"
                                  : current.sa_handler == SIG_IGN ? "ignored"
                                                                  : "handler"));
  itimerval timer{};
  getitimer(ITIMER_REAL, &timer);
  // The time left is given in microseconds, 1 s and 500 µs being 1000500. A disarmed timer reads
  // as zero, which is what the fallback test expects.
  report("itimer " + std::to_string(timer.it_value.tv_sec * 1000000 + timer.it_value.tv_usec));
  report("arms " + std::to_string(timerArms));
  // F_GETFD fails on a closed descriptor, which shows whether the start-up left something open as
  // descriptor 0.
  report(std::string("descriptor0 ") + (fcntl(0, F_GETFD) == -1 ? "closed" : "open"));
}

// Seed record fields by offset.
uint32_t word(const std::vector<unsigned char>& record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

uint16_t half(const std::vector<unsigned char>& record, size_t offset) {
  uint16_t value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

// Looks at the bytes from offset up to, but not including, offset + count, so (56, 20) reads bytes
// 56 to 75. The caller must know the record is that long.
bool allZero(const std::vector<unsigned char>& record, size_t offset, size_t count) {
  for (size_t i = offset; i < offset + count; ++i) {
    if (record[i] != 0) {
      return false;
    }
  }
  return true;
}

std::string sha1Hex(const std::string& message) {
  unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1().CalculateDigest(digest, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size());
  return toHex(digest, sizeof digest);
}

// --- entropy start-up ---------------------------------------------------------------------

class EntropyStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rootDirectory_.ok());
    root_ = rootDirectory_.path();
    scratch_ = (root_ / "scratch").string();
    fs::create_directory(scratch_);
  }
  // Hooks naming this test's scratch directory and reporting what is absorbed.
  EntropyHooks reportingHooks() const {
    EntropyHooks hooks;
    // The pointer refers to the text of scratch_, so the returned hooks are valid as long as the
    // fixture lives and scratch_ is unchanged.
    hooks.scratchDirectory = scratch_.c_str();
    hooks.onStatAbsorbed = reportStat;
    hooks.onSeedRecord = reportSeed;
    return hooks;
  }

  // Runs one start-up in a child with the hooks, after prepare (run in the child first).
  ChildRun startUpInChild(const EntropyHooks& hooks, const std::function<void()>& prepare = {},
                          int timeoutSeconds = 60) {
    return runInChild(
        [&] {
          // Changes to the environment, the working directory or the open descriptors have to be
          // in place before the start-up reads them.
          if (prepare) {
            prepare();
          }
          // The scratch file's name ends in this number, which the parent needs to find the file
          // again.
          report("pid " + std::to_string(getpid()));
          timerArms = 0;
          setEntropyHooks(&hooks);
          // The child inherits the parent's state. If the test process has already run its
          // start-up, initEntropy would do nothing here without this reset.
          resetEntropyForTests();
          initEntropy();
          report("done 1");
          reportTimerState();
        },
        timeoutSeconds);
  }

  // Rebuilds the name from the child's own report: process 1234 gives rnd.1234 in the scratch
  // directory.
  std::string scratchFileOf(const ChildRun& run) const {
    return scratch_ + "/rnd." + reportedOnce(run.output, "pid");
  }

  zerira_test::ScratchDirectory rootDirectory_{"random_test"};
  fs::path root_;
  std::string scratch_;
};

// Other start-up tests redirect the scratch directory, and some the device, so the built-in names
// are pinned here.
TEST_F(EntropyStartUp, ProductionScratchFileAndDeviceNames) {
  EXPECT_STREQ(kEntropyFilePattern, "/tmp/rnd.%d");
  EXPECT_STREQ(kEntropyDevice, "/dev/urandom");
}

TEST_F(EntropyStartUp, CreatesAndRemovesScratchFileAndInstallsNoHandler) {
  const fs::path tmpdir = root_ / "tmpdir";
  const fs::path work = root_ / "work";
  fs::create_directory(tmpdir);
  fs::create_directory(work);
  // TMPDIR and the working directory point to two empty directories apart from the scratch one, so
  // a file made relative to TMPDIR would be found there.
  const ChildRun run = startUpInChild(reportingHooks(), [&] {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    if (chdir(work.c_str()) != 0) {
      report("chdir failed");
    }
  });
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(reportedOnce(run.output, "done"), "1");

  const auto stats = reported(run.output, "stat");
  // The file is gone by the time the child ends, so the stat report is the evidence that it
  // existed. Exactly one report is expected for it.
  EXPECT_EQ(std::count(stats.begin(), stats.end(), scratchFileOf(run)), 1) << run.output;
  EXPECT_FALSE(fs::exists(scratchFileOf(run)));
  EXPECT_TRUE(fs::is_empty(scratch_));
  EXPECT_TRUE(fs::is_empty(tmpdir)) << "TMPDIR does not move the scratch file";

  // The timer fallback leaves its handler installed, so a default disposition shows that it did
  // not run.
  EXPECT_EQ(reportedOnce(run.output, "alarm"), "default");
  EXPECT_EQ(reportedOnce(run.output, "arms"), "0");
}

// The checks spell out the 80-byte layout: a timer word at 0, seconds at 4, microseconds at 8, the
// low halves of the process and parent ids at 12 and 14, the environment digest at 16, the
// file-status digest at 36, device bytes at 56 and a second timer word at 76.
TEST_F(EntropyStartUp, SeedRecordHoldsDeviceBytesTimeAndProcessIds) {
  const ChildRun run = startUpInChild(reportingHooks());
  ASSERT_TRUE(run.exited) << run.output;
  const auto record = fromHex(reportedOnce(run.output, "seed"));
  ASSERT_EQ(record.size(), 80u) << run.output;

  EXPECT_EQ(word(record, 0), 0u) << "no first timer word with a working device";
  EXPECT_EQ(word(record, 76), 0u) << "no second timer word with a working device";
  const long now = static_cast<long>(std::time(nullptr));
  // The record keeps 32 bits of the seconds, so the clock is masked to match. Five seconds of
  // slack allow for the time between the child's reading and this one.
  EXPECT_LE(std::labs(static_cast<long>(word(record, 4)) - (now & 0xFFFFFFFF)), 5);
  EXPECT_LT(word(record, 8), 1000000u);
  // The field has 16 bits, so larger ids are cut: 70000 is stored as 4464. The next line uses this
  // process's own id, since it is the child's parent.
  EXPECT_EQ(half(record, 12), static_cast<uint16_t>(std::stol(reportedOnce(run.output, "pid"))));
  EXPECT_EQ(half(record, 14), static_cast<uint16_t>(getpid()));
  EXPECT_FALSE(allZero(record, 16, 20)) << "environment digest";
  EXPECT_FALSE(allZero(record, 36, 20)) << "file-status digest";
  EXPECT_FALSE(allZero(record, 56, 20)) << "device bytes";
}

// With standard input closed the device opens as descriptor 0: it is read and closed like any
// other, and the timer fallback does not run.
TEST_F(EntropyStartUp, DeviceOpenedAsDescriptorZeroIsReadAndClosed) {
  const std::string device = (root_ / "device").string();
  // The file has 24 bytes but the record takes 20, so KLMN must not appear in it.
  std::ofstream(device) << "0123456789abcdefghijKLMN";
  EntropyHooks hooks = reportingHooks();
  hooks.devicePath = device.c_str();
  hooks.armTimer = countingRealTimer;
  // open returns the lowest free descriptor, so with 0 closed the device can get that number. Code
  // that took 0 for a failure would wrongly go to the timer.
  const ChildRun run = startUpInChild(hooks, [] { close(0); });
  ASSERT_TRUE(run.exited) << run.output;
  const auto record = fromHex(reportedOnce(run.output, "seed"));
  ASSERT_EQ(record.size(), 80u) << run.output;
  EXPECT_EQ(std::string(record.begin() + 56, record.begin() + 76), "0123456789abcdefghij");
  EXPECT_EQ(word(record, 0), 0u);
  EXPECT_EQ(reportedOnce(run.output, "alarm"), "default");
  EXPECT_EQ(reportedOnce(run.output, "arms"), "0");
  EXPECT_EQ(reportedOnce(run.output, "descriptor0"), "closed");
}

TEST_F(EntropyStartUp, SecondStartUpDoesNothing) {
  const EntropyHooks hooks = reportingHooks();
  // Calls runInChild directly because two start-ups are needed in one process, with a mark between
  // them that cuts the output in two.
  const ChildRun run = runInChild([&] {
    setEntropyHooks(&hooks);
    resetEntropyForTests();
    initEntropy();
    report("mark first");
    initEntropy();
    // randomBytes goes through the start-up as well, so it must also find it done. With a count of
    // zero the null buffer is not written to.
    randomBytes(nullptr, 0);
    report("mark second");
  });
  ASSERT_TRUE(run.exited) << run.output;
  const std::string output = run.output;
  const size_t first = output.find("mark first");
  ASSERT_NE(first, std::string::npos) << output;
  // A seed report before the mark proves that the hooks work, which gives the silence after it a
  // meaning.
  EXPECT_NE(output.substr(0, first).find("seed "), std::string::npos);
  EXPECT_EQ(output.substr(first), "mark first\nmark second\n")
      << "the second start-up absorbed or created something";
}

TEST_F(EntropyStartUp, EnvironmentStringsCountTheirFirst255BytesOnly) {
  const std::string prefix(251, 'p');  // "LONG=" and 250 more make 255 bytes
  struct Case {
    const char* name;
    std::string longValue;
  };
  // With "LONG=" in front, the 251st p is already byte 256, so both tails lie wholly outside the
  // counted part. The q of the third case is byte 6 and lies inside it.
  const Case cases[] = {
      {"tail A", prefix + "AAAA"},
      {"tail B", prefix + "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
      {"changed inside", "q" + prefix.substr(1) + "AAAA"},
  };
  std::vector<std::string> digests;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = startUpInChild(reportingHooks(), [&] {
      // An environment of just two known strings lets the parent compute the expected digest
      // itself.
      clearenv();
      setenv("A", "1", 1);
      setenv("LONG", c.longValue.c_str(), 1);
    });
    ASSERT_TRUE(run.exited) << run.output;
    const auto record = fromHex(reportedOnce(run.output, "seed"));
    ASSERT_EQ(record.size(), 80u);
    digests.push_back(toHex(record.data() + 16, 20));
  }
  // The strings are absorbed back to back in the environment's order, each cut to 255 bytes.
  EXPECT_EQ(digests[0], sha1Hex("A=1" + ("LONG=" + cases[0].longValue).substr(0, 255)));
  // Tail B is also longer than tail A, so equal digests show that the length of the string does
  // not enter either.
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_NE(digests[0], digests[2]);
}

// Counts the names below the root, which is the number of ".." steps needed to get there: "/"
// gives 0 and "/tmp/x" gives 2. A trailing slash makes an empty last part, which is skipped.
size_t componentsOf(const fs::path& absolute) {
  size_t count = 0;
  for (const auto& part : absolute.relative_path()) {
    if (!part.empty()) {
      ++count;
    }
  }
  return count;
}

TEST_F(EntropyStartUp, WorkingDirectoryWalkStopsAtRootOrAfterFortyParents) {
  fs::path deep = root_;
  for (int i = 0; i < 50; ++i) {
    deep /= "d";
  }
  fs::create_directories(deep);
  // Climbing by ".." follows the real directories, so links in the path must be resolved before
  // its components are counted.
  const fs::path shallow = fs::canonical(root_);

  struct Case {
    const char* name;
    fs::path directory;
    size_t parents;
  };
  const Case cases[] = {
      {"root", "/", 0},
      {"test directory", shallow, componentsOf(shallow)},
      {"50 levels deep", deep, 40},
  };
  // The second case is meant to stop at the root. If the test directory lay 40 or more levels
  // deep, the limit on parents would end the walk instead.
  ASSERT_LT(componentsOf(shallow), 40u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = startUpInChild(reportingHooks(), [&] {
      if (chdir(c.directory.c_str()) != 0) {
        report("chdir failed");
      }
    });
    ASSERT_TRUE(run.exited) << run.output;
    std::vector<std::string> walk;
    for (const auto& source : reported(run.output, "stat")) {
      // Other files are reported too, so the walk is picked out by its relative names.
      if (source == "." || source.compare(0, 2, "..") == 0) {
        walk.push_back(source);
      }
    }
    // The walk is "." and one entry per parent, so 41 entries for the deep directory and a single
    // one for the root.
    ASSERT_EQ(walk.size(), c.parents + 1) << run.output;
    EXPECT_EQ(walk[0], ".");
    std::string expected = "..";
    // The expected name grows by one step per round: "..", then "../..", up to forty steps in the
    // deepest case.
    for (size_t i = 1; i < walk.size(); ++i) {
      EXPECT_EQ(walk[i], expected);
      expected += "/..";
    }
  }
}

// A file or link already at the scratch path is neither followed, truncated nor removed, and
// the step is left out.
TEST_F(EntropyStartUp, ExistingFileOrLinkAtScratchPathIsLeftAlone) {
  const std::string victim = (root_ / "victim").string();
  struct Case {
    const char* name;
    bool link;
    bool dangling;
  };
  const Case cases[] = {
      {"regular file", false, false},
      {"link to a file", true, false},
      {"dangling link", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from no victim gives the dangling case a link without a target and the other cases
    // a fresh "keep" to compare with.
    fs::remove(victim);
    if (!c.dangling) {
      std::ofstream(victim) << "keep";
    }
    const ChildRun run = startUpInChild(reportingHooks(), [&] {
      char path[512];
      // The name contains the child's process id, so the obstacle can only be made inside the
      // child, before its start-up.
      std::snprintf(path, sizeof path, "%s/rnd.%d", scratch_.c_str(), static_cast<int>(getpid()));
      if (c.link) {
        if (symlink(victim.c_str(), path) != 0) {
          report("symlink failed");
        }
      } else {
        std::ofstream(path) << "keep";
      }
    });
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(reportedOnce(run.output, "done"), "1");
    const std::string path = scratchFileOf(run);
    const auto stats = reported(run.output, "stat");
    EXPECT_EQ(std::count(stats.begin(), stats.end(), path), 0) << "the step is left out";

    // symlink_status looks at the link itself. A check that follows links would report a dangling
    // one as not there.
    const fs::file_status status = fs::symlink_status(path);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(status)) << "the link is not removed";
    } else {
      EXPECT_TRUE(fs::is_regular_file(status)) << "the file is not removed";
      std::ifstream in(path);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, "keep");
    }
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(victim)) << "the link target is not created";
    } else {
      std::ifstream in(victim);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, "keep") << "the victim is not truncated";
    }
    // Removes the link, not its target, so the scratch path is free again before the next case.
    fs::remove(path);
  }
}

TEST_F(EntropyStartUp, DeviceGivingNothingRunsTimerFallbackAndLeavesHandlerInstalled) {
  const std::string empty = (root_ / "empty-device").string();
  std::ofstream(empty).flush();
  const std::string missing = (root_ / "no-such-device").string();
  // Two different failures are covered: the missing path cannot be opened, while the empty file
  // opens and then gives end of file at once.
  for (const std::string& device : {missing, empty}) {
    SCOPED_TRACE(device);
    EntropyHooks hooks = reportingHooks();
    hooks.devicePath = device.c_str();
    hooks.armTimer = countingRealTimer;
    const ChildRun run = startUpInChild(hooks);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(reportedOnce(run.output, "done"), "1");
    EXPECT_EQ(reportedOnce(run.output, "alarm"), "handler") << "the handler stays installed";
    EXPECT_EQ(reportedOnce(run.output, "itimer"), "0") << "the timer is left disarmed";
    EXPECT_GE(std::stoi(reportedOnce(run.output, "arms")), 22) << "two words of 11 samples";
    const auto record = fromHex(reportedOnce(run.output, "seed"));
    ASSERT_EQ(record.size(), 80u);
    EXPECT_TRUE(allZero(record, 56, 20)) << "no device bytes";
    EXPECT_FALSE(fs::exists(scratchFileOf(run)));
  }
}

TEST_F(EntropyStartUp, TimerThatNeverTicksEndsEachSampleInBoundedTime) {
  EntropyHooks hooks = reportingHooks();
  hooks.devicePath = "/nonexistent/urandom";
  hooks.armTimer = timerThatNeverTicks;
  // A short wait keeps the run brief: if each of the 22 samples waited 2 ms once, that would add
  // up to 44 ms, far below the 60 seconds allowed.
  hooks.tickWaitMicros = 2000;
  const ChildRun run = startUpInChild(hooks, {}, 60);
  // Checked before exited, which is false after a timeout as well, so that a hang is reported with
  // its own message.
  ASSERT_FALSE(run.timedOut) << "the sampler waited for a tick that never comes";
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(reportedOnce(run.output, "done"), "1");
  EXPECT_EQ(reportedOnce(run.output, "arms"), "22");
}

TEST_F(EntropyStartUp, TimerThatCannotBeArmedPrintsTickAndEnds) {
  EntropyHooks hooks = reportingHooks();
  hooks.devicePath = "/nonexistent/urandom";
  hooks.armTimer = timerThatCannotBeArmed;
  const ChildRun run = startUpInChild(hooks, {}, 60);
  ASSERT_FALSE(run.timedOut) << "the sampler waited for a tick that never comes";
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(reportedOnce(run.output, "done"), "1");
  EXPECT_EQ(reportedOnce(run.output, "arms"), "22");
  // This is the form perror gives: the label, a colon, the system's text for the error and a
  // newline.
  const std::string line = "tick: " + std::string(std::strerror(EINVAL)) + "\n";
  size_t printed = 0;
  // Counts the message wherever it occurs in the output. One is expected for each failed attempt
  // to arm, so the number must match the 22 arms.
  for (size_t at = run.output.find(line); at != std::string::npos;
       at = run.output.find(line, at + 1)) {
    ++printed;
  }
  EXPECT_EQ(printed, 22u) << run.output;
}

TEST_F(EntropyStartUp, TimerJitterBelowOneIsZero) {
  // Below one there is no value but zero. The call is made in a child to keep its effects on
  // signals and timers out of the test process.
  const ChildRun run = runInChild([] { report("below " + std::to_string(timerJitterBelow(1))); });
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(reportedOnce(run.output, "below"), "0");
}

TEST_F(EntropyStartUp, TimerJitterBelowEndsWhenTheTimerCannotBeArmed) {
  const ChildRun run = runInChild([] {
    EntropyHooks hooks{};
    hooks.armTimer = timerThatCannotBeArmed;
    setEntropyHooks(&hooks);
    report("below " + std::to_string(timerJitterBelow(5)));
  });
  ASSERT_FALSE(run.timedOut) << "the draws never ended";
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(reportedOnce(run.output, "below"), "0");
}

// --- random bytes -------------------------------------------------------------------------

TEST(RandomBytes, FillsExactlyTheRequestedLength) {
  for (int count : {1, 16, 20, 48, 1000}) {
    SCOPED_TRACE(count);
    // Eight zero bytes behind the requested part act as a guard: a write past the count would
    // change them.
    std::vector<unsigned char> buffer(static_cast<size_t>(count) + 8, 0);
    randomBytes(buffer.data(), count);
    bool nonZero = false;
    for (int i = 0; i < count; ++i) {
      nonZero = nonZero || buffer[static_cast<size_t>(i)] != 0;
    }
    // Sixteen random bytes are all zero with a chance of 1 in 2^128, but a single byte is zero
    // once in 256 draws, so the smallest count is left out of this check.
    if (count >= 16) {
      EXPECT_TRUE(nonZero);
    }
    EXPECT_EQ(toHex(buffer.data() + count, 8), "0000000000000000") << "beyond the count";
  }
}

TEST(RandomBytes, TwoDrawsDiffer) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  randomBytes(first, sizeof first);
  randomBytes(second, sizeof second);
  EXPECT_NE(toHex(first, sizeof first), toHex(second, sizeof second));
}

// The calling thread's generator is reused across calls: a child made by fork must not repeat
// what the parent draws next, nor the parent what the child draws.
TEST(RandomBytes, ParentAndForkedChildDrawDifferentBytes) {
  // Warming up makes the parent's generator exist before the fork, so the child starts with a copy
  // of its state. Without it the two processes would have no shared state that could repeat.
  unsigned char warm[32] = {};
  randomBytes(warm, sizeof warm);
  const ChildRun run = runInChild([] {
    unsigned char drawn[32] = {};
    randomBytes(drawn, sizeof drawn);
    report("child " + toHex(drawn, sizeof drawn));
  });
  ASSERT_TRUE(run.exited) << run.output;
  unsigned char parent[32] = {};
  randomBytes(parent, sizeof parent);
  // Needed beside the next check: with no report at all, reportedOnce gives a text that differs
  // from any hexadecimal string, and the inequality would pass.
  EXPECT_EQ(reported(run.output, "child").size(), 1u) << run.output;
  EXPECT_NE(reportedOnce(run.output, "child"), toHex(parent, sizeof parent));
}

// Many draws on several threads at once, past the point where each thread's generator is
// seeded anew: no two draws are alike.
TEST(RandomBytes, DrawsOnManyThreadsAreAllDistinct) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 600;
  // The engine's start-up runs the entropy start-up once before request threads draw; its
  // done flag is a plain byte that the threads then only read.
  initEntropy();
  // Sized before the threads start and not resized later. Each thread appends to its own inner
  // list, so no lock is needed, and the lists are read after the joins.
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) {
        unsigned char bytes[16] = {};
        randomBytes(bytes, sizeof bytes);
        drawn[static_cast<size_t>(t)].push_back(toHex(bytes, sizeof bytes));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::string> distinct;
  for (const auto& list : drawn) {
    distinct.insert(list.begin(), list.end());
  }
  // The set drops repeats, so a single equal pair among the 2400 draws would leave 2399 entries.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kDraws));
}

TEST(RandomBytes, ZeroCountLeavesTheBufferAlone) {
  unsigned char buffer[4] = {1, 2, 3, 4};
  randomBytes(buffer, 0);
  fillFromAutoSeededRng(buffer, 0);
  EXPECT_EQ(toHex(buffer, sizeof buffer), "01020304");
}

}  // namespace
