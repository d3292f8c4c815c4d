// Random bytes of the SRP engine and its once-per-process entropy start-up.
#include "srp/random.h"

#include "srp/sha1.h"

#include <cryptopp/osrng.h>
#include <cryptopp/rijndael.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

extern char** environ;

namespace {

// Seed record, hashed as it lies in memory (native byte order).
struct SeedRecord {
  uint32_t firstTimerWord;  // fallback only
  uint32_t seconds;         // time of day
  uint32_t microseconds;
  uint16_t processId;        // low 16 bits
  uint16_t parentProcessId;  // low 16 bits
  unsigned char environmentDigest[kSha1DigestSize];
  unsigned char fileStatusDigest[kSha1DigestSize];
  unsigned char deviceBytes[20];  // what the device gave; the rest stays 0
  uint32_t secondTimerWord;       // fallback only
};
static_assert(sizeof(SeedRecord) == 80, "the seed record is 80 bytes");
static_assert(offsetof(SeedRecord, processId) == 12 && offsetof(SeedRecord, deviceBytes) == 56 &&
                  offsetof(SeedRecord, secondTimerWord) == 76,
              "seed record layout");

struct EntropyPool {
  unsigned char bytes[kSha1DigestSize];
  uint32_t position;
};

// Environment strings contribute at most this many bytes each.
constexpr size_t kEnvironmentBytesPerString = 255;
// Parents of the working directory absorbed at most.
constexpr unsigned kMaxParents = 40;
// Timer-jitter samples per word.
constexpr unsigned kSamplesPerWord = 11;
// One-shot tick period of the sampler.
constexpr long kTickMicros = 16665;
// The spinning sampler looks at the clock once per this many spins.
constexpr uint32_t kSpinsPerClockCheck = 0x10000;

unsigned char entropyDone;
SeedRecord seedRecord;
EntropyPool entropyPool;

// Shared with the SIGALRM handler.
volatile uint32_t tickCount;
volatile uint32_t spinCounter;
volatile uint32_t previousSample;
volatile uint32_t accumulator;

EntropyHooks hooks;

using SeededGenerator = CryptoPP::AutoSeededX917RNG<CryptoPP::Rijndael>;

// Each thread keeps its own seeded generator for a bounded number of draws instead of seeding
// a new one from the operating system on every call, which cost more than the draw itself.
// Nothing is shared between threads, so no lock is needed. A child made by fork starts with a
// copy of the forking thread's generator: the owning process id is checked on every draw and
// a copy made in another process is wiped and replaced, so parent and child never hand out
// the same bytes.
struct ThreadGenerator {
  std::unique_ptr<SeededGenerator> generator;
  pid_t owner = 0;
  uint32_t draws = 0;
};

// Draws one generator serves before a fresh one, seeded anew from the operating system,
// takes its place: a generator's key, were it ever exposed, covers no more than these.
constexpr uint32_t kDrawsPerSeed = 256;

thread_local ThreadGenerator threadGenerator;

void fillFromThreadGenerator(unsigned char* buffer, int count) {
  ThreadGenerator& own = threadGenerator;
  try {
    const pid_t process = getpid();
    if (own.generator == nullptr || own.owner != process || own.draws >= kDrawsPerSeed) {
      own.generator.reset();  // its secure blocks wipe the old key and state
      own.generator.reset(new SeededGenerator());
      own.owner = process;
      own.draws = 0;
    }
    ++own.draws;
    own.generator->GenerateBlock(buffer, static_cast<size_t>(count));
  } catch (...) {
    // The buffer keeps what it held; callers pass zeroed buffers. The generator that failed
    // is not used again.
    own.generator.reset();
  }
}

int armTickTimer(const itimerval* value) {
  if (hooks.armTimer != nullptr) {
    return hooks.armTimer(value);
  }
  return setitimer(ITIMER_REAL, value, nullptr);
}

bool startTickTimer() {
  itimerval value{};
  value.it_interval.tv_sec = 0;
  value.it_interval.tv_usec = 0;
  value.it_value.tv_sec = 0;
  value.it_value.tv_usec = kTickMicros;
  if (armTickTimer(&value) != 0) {
    std::perror("tick");
    return false;
  }
  return true;
}

void stopTickTimer() {
  const itimerval zero{};
  armTickTimer(&zero);
}

void onTimerTick(int) {
  const int savedErrno = errno;
  if (spinCounter != 0) {
    tickCount = tickCount + 1;
  } else {
    // The tick came before the counter moved: wait for another.
    signal(SIGALRM, onTimerTick);
    startTickTimer();
  }
  errno = savedErrno;
}

uint64_t monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

// Counts spins until one timer tick, then folds three bits of the count into the accumulator.
// A timer that cannot be armed, or a tick that does not come within the wait bound, ends the
// sample with the count it has.
uint32_t sampleTimerJitter() {
  tickCount = 0;
  signal(SIGALRM, onTimerTick);
  spinCounter = 0;
  if (startTickTimer()) {
    const uint64_t bound = hooks.tickWaitMicros != 0 ? hooks.tickWaitMicros : kTickWaitMicros;
    const uint64_t start = monotonicMicros();
    while (tickCount == 0) {
      spinCounter = spinCounter + 1;
      if (spinCounter % kSpinsPerClockCheck == 0 && monotonicMicros() - start >= bound) {
        stopTickTimer();
        break;
      }
    }
  }
  const uint32_t counter = spinCounter;
  spinCounter = (counter ^ previousSample ^ (counter >> 3) ^ (counter >> 6)) & 7;
  previousSample = spinCounter;
  accumulator = spinCounter ^ (accumulator << 3);
  return accumulator;
}

void absorbStat(Sha1Context* context, const struct stat& status, const char* source) {
  sha1Update(context, reinterpret_cast<const unsigned char*>(&status), sizeof status);
  if (hooks.onStatAbsorbed != nullptr) {
    hooks.onStatAbsorbed(source);
  }
}

void digestEnvironment(unsigned char digest[kSha1DigestSize]) {
  Sha1Context context;
  sha1Init(&context);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    sha1Update(&context, reinterpret_cast<const unsigned char*>(*entry),
               static_cast<uint32_t>(strnlen(*entry, kEnvironmentBytesPerString)));
  }
  sha1Final(digest, &context);
}

// Stats the scratch file while it exists: created exclusively, never through a link, so an
// existing file or link at the path is left alone and the step left out.
void absorbScratchFile(Sha1Context* context) {
  char path[4096];
  int length;
  if (hooks.scratchDirectory != nullptr) {
    length = std::snprintf(path, sizeof path, "%s/rnd.%d", hooks.scratchDirectory,
                           static_cast<int>(getpid()));
  } else {
    length = std::snprintf(path, sizeof path, kEntropyFilePattern, static_cast<int>(getpid()));
  }
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    return;
  }
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    return;
  }
  struct stat status;
  if (stat(path, &status) == 0) {
    absorbStat(context, status, path);
  }
  close(descriptor);
  unlink(path);
}

void digestFileStatus(unsigned char digest[kSha1DigestSize]) {
  Sha1Context context;
  sha1Init(&context);
  struct stat status;

  // The working directory and its parents up to the root (whose parent is itself).
  if (stat(".", &status) == 0) {
    absorbStat(&context, status, ".");
    dev_t device = status.st_dev;
    ino_t inode = status.st_ino;
    char path[3 * kMaxParents + 1] = "..";
    size_t pathLength = 2;
    for (unsigned parents = 0; parents < kMaxParents; ++parents) {
      if (stat(path, &status) != 0) {
        break;
      }
      if (status.st_dev == device && status.st_ino == inode) {
        break;
      }
      absorbStat(&context, status, path);
      device = status.st_dev;
      inode = status.st_ino;
      if (pathLength + 3 < sizeof path) {
        std::memcpy(path + pathLength, "/..", 4);
        pathLength += 3;
      }
    }
  }

  if (fstat(0, &status) == 0) {
    absorbStat(&context, status, "<stdin>");
  }

  absorbScratchFile(&context);
  sha1Final(digest, &context);
}

}  // namespace

void initEntropy() {
  if (entropyDone) {
    return;
  }
  entropyDone = 1;

  bool deviceGaveNothing = false;
  const char* device = hooks.devicePath != nullptr ? hooks.devicePath : kEntropyDevice;
  // Descriptor 0 (standard input closed) is a working device too: read and closed, not
  // left open as the process's standard input.
  const int descriptor = open(device, O_RDONLY);
  if (descriptor >= 0) {
    // A read error counts as bytes read; only an empty device calls for the fallback.
    if (read(descriptor, seedRecord.deviceBytes, sizeof seedRecord.deviceBytes) == 0) {
      deviceGaveNothing = true;
    }
    close(descriptor);
  } else {
    deviceGaveNothing = true;
  }
  if (deviceGaveNothing) {
    seedRecord.firstTimerWord = timerJitterWord();
  }

  timeval now{};
  gettimeofday(&now, nullptr);
  seedRecord.seconds = static_cast<uint32_t>(now.tv_sec);
  seedRecord.microseconds = static_cast<uint32_t>(now.tv_usec);
  seedRecord.processId = static_cast<uint16_t>(getpid());
  seedRecord.parentProcessId = static_cast<uint16_t>(getppid());

  digestEnvironment(seedRecord.environmentDigest);
  digestFileStatus(seedRecord.fileStatusDigest);

  if (deviceGaveNothing) {
    seedRecord.secondTimerWord = timerJitterWord();
  }

  if (hooks.onSeedRecord != nullptr) {
    hooks.onSeedRecord(reinterpret_cast<const unsigned char*>(&seedRecord), sizeof seedRecord);
  }
  Sha1Context context;
  sha1Init(&context);
  sha1Update(&context, reinterpret_cast<const unsigned char*>(&seedRecord), sizeof seedRecord);
  sha1Final(entropyPool.bytes, &context);
  explicit_bzero(&context, sizeof context);
  entropyPool.position = 0;
  explicit_bzero(&seedRecord, sizeof seedRecord);
}

void fillFromAutoSeededRng(unsigned char* buffer, int count) {
  if (count <= 0) {
    return;
  }
  try {
    CryptoPP::AutoSeededX917RNG<CryptoPP::Rijndael> generator;
    generator.GenerateBlock(buffer, static_cast<size_t>(count));
  } catch (...) {
    // The buffer keeps what it held; callers pass zeroed buffers.
  }
}

void randomBytes(unsigned char* buffer, int count) {
  if (!entropyDone) {
    initEntropy();
  }
  if (count <= 0) {
    return;
  }
  fillFromThreadGenerator(buffer, count);
}

uint32_t timerJitterWord() {
  spinCounter = 0;
  for (unsigned i = 0; i < kSamplesPerWord; ++i) {
    sampleTimerJitter();
  }
  return accumulator;
}

uint32_t timerJitterBelow(uint32_t n) {
  if (n == 0) {
    return 0;
  }
  // A timer that never ticks makes every word 0: the draws are bounded so that such a
  // sampler cannot keep the caller forever.
  constexpr unsigned kMaxDraws = 64;
  const uint32_t limit = 0x7FFFFFFFu % n;
  uint32_t value = 0;
  for (unsigned draw = 0; draw < kMaxDraws; ++draw) {
    value = timerJitterWord() >> 1;
    if (value > limit) {
      break;
    }
  }
  return value % n;
}

void setEntropyHooks(const EntropyHooks* replacement) {
  hooks = replacement != nullptr ? *replacement : EntropyHooks{};
}

void resetEntropyForTests() {
  entropyDone = 0;
}
