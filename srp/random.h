// Random bytes of the SRP engine and its once-per-process entropy start-up.
#pragma once

#include <cstdint>

struct itimerval;

/// printf pattern (with the process id) of the scratch file that the entropy start-up creates
/// exclusively, stats and removes.
constexpr char kEntropyFilePattern[] = "/tmp/rnd.%d";

/// Device read for the entropy start-up; when it yields nothing the timer-jitter sampler runs.
constexpr char kEntropyDevice[] = "/dev/urandom";

/// Longest wait of one timer-jitter sample for its tick, in microseconds; a sample whose tick
/// does not come in that time ends with what it has.
constexpr uint32_t kTickWaitMicros = 250000;

/// Fills count bytes from the calling thread's auto-seeded X9.17 generator over AES, after
/// running the entropy start-up if it has not run. Each thread's generator is seeded from the
/// operating system, serves a bounded number of calls and is replaced in a process made by
/// fork. A count of 0 (or below) only ensures the start-up. Reports nothing: when the
/// generator fails the buffer keeps what it held.
void randomBytes(unsigned char* buffer, int count);

/// The entropy start-up, once per process (later calls return at once): gathers a seed record
/// from "/dev/urandom" (or the timer-jitter sampler when it yields nothing), the time, the
/// process ids, the environment and the status of the working directory's ancestors, standard
/// input and a scratch file under "/tmp", and hashes it into the entropy pool. Every failing
/// step is left out silently.
void initEntropy();

/// Fills count bytes from a new CryptoPP::AutoSeededX917RNG<CryptoPP::Rijndael>; any exception
/// is swallowed and leaves the buffer as it was.
void fillFromAutoSeededRng(unsigned char* buffer, int count);

/// A 32-bit value from 11 timer-jitter samples (about 16.7 ms each). Installs a SIGALRM handler
/// that stays installed; leaves the one-shot interval timer disarmed.
uint32_t timerJitterWord();

/// A value uniformly below n (n above 0), drawn from timerJitterWord by rejection; after
/// 64 rejected draws (a timer that never ticks) the last draw is used. 0 for n = 0.
uint32_t timerJitterBelow(uint32_t n);

/// Replaceable parts of the entropy start-up, for tests. A null (or zero) field keeps the
/// default behaviour.
struct EntropyHooks {
  /// Device read instead of kEntropyDevice.
  const char* devicePath = nullptr;
  /// Directory of the scratch file "rnd.<pid>" instead of the one in kEntropyFilePattern.
  const char* scratchDirectory = nullptr;
  /// Arms (or, with a zero value, disarms) the tick timer instead of
  /// setitimer(ITIMER_REAL, value, nullptr); same result convention.
  int (*armTimer)(const itimerval* value) = nullptr;
  /// Longest wait for a tick instead of kTickWaitMicros.
  uint32_t tickWaitMicros = 0;
  /// Told of every status record absorbed into the file-status digest: the path stat'ed,
  /// or "<stdin>" for standard input.
  void (*onStatAbsorbed)(const char* source) = nullptr;
  /// Shown the 80-byte seed record just before it is hashed into the pool.
  void (*onSeedRecord)(const unsigned char* record, uint32_t size) = nullptr;
};

/// Installs a copy of the hooks; null restores the defaults.
void setEntropyHooks(const EntropyHooks* hooks);

/// Clears the start-up done flag so that the next initEntropy runs again (tests only).
void resetEntropyForTests();
