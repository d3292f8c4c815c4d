// Tests of the SRP session API: parameters, lookups, dispatch, settings and the one-time start-up.
#include "srp/session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/scratch_directory.h"

#include "srp/random.h"
#include "srp/server.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The value is 2^bits - 1. 511 bits take 64 bytes with a first byte of 0xff >> 1 = 0x7f, and 500
// bits take 63 bytes with a first byte of 0x0f. bits must be at least 1, because zero gives an
// empty vector and n[0] would lie outside it.
Bytes modulusOfBits(int bits) {
  // Odd, with its top bit at position bits - 1.
  Bytes n(static_cast<size_t>((bits + 7) / 8), 0xff);
  // A remainder of 0 means the top byte is full. Without this case the shift would be 8, clearing
  // the top byte and losing eight bits.
  const int top = bits % 8 == 0 ? 8 : bits % 8;
  n[0] = static_cast<unsigned char>(0xff >> (8 - top));
  return n;
}

const unsigned char kGenerator[] = {2};
const unsigned char kSalt[] = {1, 2, 3, 4};

// The lengths 1 and 4 are written out, so they must change together with kGenerator and kSalt.
int setParams(SrpSession* session, const Bytes& n) {
  return setSrpParams(session, n.data(), static_cast<int>(n.size()), kGenerator, 1, kSalt, 4);
}

TEST(SrpSession, ParamsRefuseModulusBelowMinimum) {
  struct Case {
    const char* name;
    Bytes modulus;
    int expected;
  };
  // The same value as modulusOfBits(511), built by hand: a check that counted whole bytes would
  // take its 64 bytes for 512 bits and let it through.
  Bytes shortTop(64, 0xff);
  shortTop[0] = 0x7f;  // 64 bytes, 511 bits
  const Case cases[] = {
      {"511 bits", modulusOfBits(511), -1},
      {"64 bytes with top byte below 0x80", shortTop, -1},
      {"512 bits", modulusOfBits(512), 0},
      {"1024 bits", modulusOfBits(1024), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh session, so the stored values checked below can't be left over from
    // an earlier case.
    SrpSession* session = newSrpSession(srp6aServerMethod());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(setParams(session, c.modulus), c.expected);
    // The values stay stored either way and go with the session.
    ASSERT_NE(session->modulus, nullptr);
    EXPECT_EQ(session->salt->length, 4);
    freeSrpSession(session);
  }
}

TEST(SrpSession, MinimumModulusIsASetting) {
  ASSERT_EQ(minModulusBits(), 512);
  // The minimum takes no session argument and applies to sessions made afterwards, so 1023 bits
  // now fail where 512 passed before.
  ASSERT_EQ(setMinModulusBits(1024), 0);
  SrpSession* session = newSrpSession(srp6aServerMethod());
  EXPECT_EQ(setParams(session, modulusOfBits(1023)), -1);
  EXPECT_EQ(setParams(session, modulusOfBits(1024)), 0);
  freeSrpSession(session);
  // Puts the minimum back. The other tests in this process use 512-bit moduli and would be refused
  // under 1024.
  setMinModulusBits(512);
}

TEST(SrpSession, ParamsRefuseNullPointersAndChangeNothing) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  const Bytes n = modulusOfBits(512);
  // Each of the three calls has exactly one null pointer, so each -1 belongs to that argument
  // alone. The null fields checked afterwards show that the valid arguments of a refused call
  // aren't stored either, unlike those of a call with too small a modulus.
  EXPECT_EQ(setSrpParams(session, nullptr, 64, kGenerator, 1, kSalt, 4), -1);
  EXPECT_EQ(setSrpParams(session, n.data(), 64, nullptr, 1, kSalt, 4), -1);
  EXPECT_EQ(setSrpParams(session, n.data(), 64, kGenerator, 1, nullptr, 4), -1);
  EXPECT_EQ(session->modulus, nullptr);
  EXPECT_EQ(session->generator, nullptr);
  EXPECT_EQ(session->salt, nullptr);
  freeSrpSession(session);
}

// The callback gets no context pointer of its own, so the count lives at namespace scope and the
// test resets it before use.
int verifyCalls = 0;
int refuseWithSeven(SrpSession*, const unsigned char*, int modulusLength, const unsigned char*,
                    int generatorLength) {
  ++verifyCalls;
  // Answers 7 only for a 64-byte modulus and a 1-byte generator, so seeing 7 in the test also
  // proves that both lengths arrive unchanged.
  return modulusLength == 64 && generatorLength == 1 ? 7 : 0;
}

TEST(SrpSession, ParamVerifyCallbackResultIsPassedOn) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  ASSERT_EQ(setSrpParamVerifyCallback(session, refuseWithSeven), 0);
  verifyCalls = 0;
  EXPECT_EQ(setParams(session, modulusOfBits(512)), 7);
  EXPECT_EQ(verifyCalls, 1);
  // A modulus below the minimum is refused before the check runs.
  EXPECT_EQ(setParams(session, modulusOfBits(500)), -1);
  EXPECT_EQ(verifyCalls, 1);
  freeSrpSession(session);
}

int failingInit(SrpSession*) {
  return 1;
}

TEST(SrpSession, FailingMethodInitGivesNoSession) {
  // Works on a copy of the method table, so the failing init doesn't reach the table that the
  // other tests use.
  SrpServerMethod method = *srp6aServerMethod();
  method.init = failingInit;
  EXPECT_EQ(newSrpSession(&method), nullptr);
}

TEST(SrpSession, UsernameWithoutLookupIsOnlyStored) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  EXPECT_EQ(setSrpUsername(session, "alice"), 0);
  EXPECT_STREQ(session->username->data, "alice");
  // The zero in the middle tells a counted copy from a string copy: stopping at the zero would
  // give length 1, not 3.
  const unsigned char bytes[] = {'b', 0, 'c'};
  EXPECT_EQ(setSrpUsernameBytes(session, bytes, 3), 0);
  EXPECT_EQ(session->username->length, 3);
  EXPECT_EQ(session->modulus, nullptr);
  freeSrpSession(session);
}

// A lookup that fills the session for "known" and refuses everyone else.
struct LookupLog {
  int inits = 0;
  int finishes = 0;
  std::string lastName;
};
LookupLog lookupLog;

int logInit(SrpServerLookup* lookup) {
  ++lookupLog.inits;
  // fillKnown casts this pointer back to LookupLog, so a table that uses fillKnown with a session
  // needs this init as well.
  lookup->data = &lookupLog;
  return 0;
}

int logFinish(SrpServerLookup*) {
  ++lookupLog.finishes;
  return 0;
}

int fillKnown(SrpServerLookup* lookup, SrpSession* session, const CountedString* name) {
  auto* log = static_cast<LookupLog*>(lookup->data);
  // The name is recorded before it is judged, so the test can see refused names too.
  log->lastName.assign(name->data, static_cast<size_t>(name->length));
  if (log->lastName != "known") {
    return -1;
  }
  const Bytes n = modulusOfBits(1024);
  if (setParams(session, n) != 0) {
    return -1;
  }
  const unsigned char v[] = {9};
  return setSrpVerifier(session, v, 1);
}

int refuseInit(SrpServerLookup*) {
  return -1;
}

TEST(SrpSession, UsernameRunsAttachedLookup) {
  const SrpLookupMethod table = {"test lookup", logInit, logFinish, fillKnown, nullptr};
  // Clears the counts and the name, which would otherwise carry over when the test is repeated in
  // one process.
  lookupLog = LookupLog();
  SrpServerLookup* lookup = newServerLookup(&table);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookupLog.inits, 1);
  EXPECT_EQ(lookup->method, &table);

  SrpSession* session = newSrpSession(srp6aServerMethod());
  ASSERT_EQ(setSrpServerLookup(session, lookup), 0);
  EXPECT_EQ(setSrpUsername(session, "stranger"), -1);
  EXPECT_EQ(lookupLog.lastName, "stranger");
  // The same session is used after the refusal, which shows that a refused name doesn't block a
  // later good one.
  EXPECT_EQ(setSrpUsername(session, "known"), 0);
  ASSERT_NE(session->verifier, nullptr);
  CountedString* publicB = nullptr;
  EXPECT_EQ(generateServerPublic(session, &publicB), 0);
  ASSERT_NE(publicB, nullptr);
  EXPECT_GT(publicB->length, 0);
  releaseCountedString(publicB);
  freeSrpSession(session);
  // The lookup is freed separately, after the session that refers to it. The single finish counted
  // below covers both steps: had freeing the session finished the lookup too, the count would be
  // 2.
  EXPECT_EQ(freeServerLookup(lookup), 0);
  EXPECT_EQ(lookupLog.finishes, 1);
}

TEST(SrpSession, LookupCreationHonoursInitSlot) {
  const SrpLookupMethod refusing = {"refusing", refuseInit, nullptr, fillKnown, nullptr};
  EXPECT_EQ(newServerLookup(&refusing), nullptr);
  // A null init slot counts as success and leaves data null, while a null finish slot still lets
  // the free return 0.
  const SrpLookupMethod bare = {"bare", nullptr, nullptr, fillKnown, nullptr};
  SrpServerLookup* lookup = newServerLookup(&bare);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->data, nullptr);
  EXPECT_EQ(freeServerLookup(lookup), 0);
}

int secretBits128(int) {
  return 128;
}

TEST(SrpSession, SecretBitsFollowTheCallback) {
  EXPECT_EQ(secretBitsFor(1024), 256);
  EXPECT_EQ(secretBitsFor(4096), 256);
  EXPECT_EQ(defaultSecretBits(2048), 256);
  // The callback is set without a session and so outlasts this test; the last line restores the
  // default.
  ASSERT_EQ(setSecretBitsCallback(secretBits128), 0);
  SrpSession* session = newSrpSession(srp6aServerMethod());
  ASSERT_EQ(setParams(session, modulusOfBits(1024)), 0);
  const unsigned char v[] = {9};
  ASSERT_EQ(setSrpVerifier(session, v, 1), 0);
  ASSERT_EQ(generateServerPublic(session, nullptr), 0);
  // An upper bound and not an equality, because a random 128-bit secret can start with zero bits
  // and then counts fewer.
  EXPECT_LE(session->secret->BitCount(), 128u);
  freeSrpSession(session);
  setSecretBitsCallback(defaultSecretBits);
}

TEST(SrpSession, StepsOutOfOrderFailInsteadOfCrashing) {
  SrpSession* session = newSrpSession(srp6aServerMethod());
  CountedString* out = nullptr;
  const unsigned char a[] = {5};
  // The session has no parameters, verifier or user name yet, so each of these steps lacks its
  // input and must report -1.
  EXPECT_EQ(generateServerPublic(session, &out), -1);
  EXPECT_EQ(computeSessionKey(session, &out, a, 1), -1);
  EXPECT_EQ(verifyClientProof(session, a, 1), -1);
  EXPECT_EQ(setSrpPasswordString(session, "pw"), -1);
  releaseCountedString(out);
  freeSrpSession(session);
}

TEST(SrpSession, EnginesAreNotOffered) {
  EXPECT_EQ(useSrpEngine("anything"), -1);
}

// --- one-time start-up, run in a child so that the start-up state of this process is kept ---

std::atomic<int> seedRecords{0};
void countSeed(const unsigned char*, uint32_t) {
  ++seedRecords;
}

// An error makes the result false, so an unreadable directory doesn't pass for an empty one.
// is_empty runs first and sets error before the right side reads it.
bool directoryIsEmpty(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_empty(path, error) && !error;
}

TEST(SrpSessionDeathTest, StartUpRunsOncePerProcess) {
  const zerira_test::ScratchDirectory directory("srp_startup");
  ASSERT_TRUE(directory.ok());
  // A named copy keeps the characters behind c_str() alive for as long as the hooks point to them.
  const std::string scratch = directory.path();
  EXPECT_EXIT(
      {
        EntropyHooks hooks;
        hooks.scratchDirectory = scratch.c_str();
        hooks.onSeedRecord = countSeed;
        setEntropyHooks(&hooks);
        resetEntropyForTests();
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int i = 0; i < 4; ++i) {
          // Four threads race for the first start-up. They share failures by reference, which is
          // why it is atomic and declared outside the loop.
          threads.emplace_back([&] {
            if (initSrpLibraryOnce() != 0) {
              ++failures;
            }
          });
        }
        for (std::thread& t : threads) {
          // All threads must be joined before the seed count is read; otherwise a start-up still
          // running could be missed.
          t.join();
        }
        const int afterFirst = seedRecords.load();
        // Later calls, and a finish followed by a new init, start nothing again.
        const bool again = initSrpLibraryOnce() == 0 && finishSrpLibrary() == 0 &&
                           initSrpLibrary() == 0 && initSrpLibraryOnce() == 0;
        const bool ok = failures == 0 && afterFirst == 1 && seedRecords == 1 && again &&
                        directoryIsEmpty(scratch);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
